#!/usr/bin/env bash
# Checks the layers where the build cannot see them. Each target is given the include folders it
# may include from (its own, those of the parts it names, the forwarding folders of single
# headers), so an include it does not name is not found; what reaches past those folders is
# refused here:
# - a quoted include with a path ("../devices/controls.h", "vexa/cpu_ops.h"), which is looked up
#   beside the including file before any include folder; an include in angle brackets may name
#   a folder of a library (<gtest/gtest.h>), but no parent folder and no absolute path;
# - an include that names no file in quotes or angle brackets (#include SOME_MACRO), whose file
#   only the preprocessor knows;
# - a tracked symbolic link, which puts a file of another folder into the linking one;
# - in a CMakeLists.txt or *.cmake: the directory-wide include_directories command; outside
#   tests/ (which may use everything), a target_include_directories of any folder but the
#   CMakeLists' own (or one below it) or one in the build tree, the two forwarding and library
#   folders excepted below, and a header set (target_sources FILE_SET), whose base folders
#   become include folders; anywhere, the INCLUDE_DIRECTORIES properties set by hand, and
#   include options (-I, -iquote, -isystem, -idirafter, -include, -imacros) given to the
#   compiles (a test's own command line, add_test, may name them); in CMakePresets.json, the
#   same options and the compilers' include path variables (CPATH, ...).
# The files read as C or C++ are every tracked file with a C or C++ extension (.inc among them;
# the ca65 includes of tests/carts have no preprocessor lines, so they pass) and every tracked
# file that one of those includes by name, whatever its extension.
#
# check_includes.sh [-C <work tree>]: checks the tracked files of the git work tree (by default
# the one this script is in). check_includes.sh <file>...: checks those files (a CMakeLists.txt
# or *.cmake as CMake, any other as C or C++). Lists every finding, one line each, and ends
# with 1 when there is one (2 when the files cannot be read).
set -euo pipefail
tree="$(dirname "$0")/.."
if [[ "${1:-}" == "-C" ]]; then
  tree="${2:?check_includes: -C needs a folder}"
  shift 2
fi
cfiles=()
cmakes=()
presets=()
problems=()
declare -A byname=()
is_cmake() { [[ "${1##*/}" == CMakeLists.txt || "$1" == *.cmake ]]; }
c_ext='\.(c|cc|cp|cpp|cxx|c\+\+|C|h|hh|hp|hpp|hxx|h\+\+|H|inc|inl|ipp|tpp|txx|tcc|ixx|cppm|def)$'
if [[ $# -gt 0 ]]; then
  for f in "$@"; do
    if [[ -L "$f" ]]; then
      problems+=("$f: a symbolic link (to $(readlink "$f"))  (commit the file itself in its own folder)")
    elif is_cmake "$f"; then
      cmakes+=("$f")
    else
      cfiles+=("$f")
    fi
  done
else
  cd "$tree"
  if ! git ls-files --error-unmatch -s > /dev/null 2>&1; then
    echo "check_includes: $tree is no git work tree with tracked files" >&2
    exit 2
  fi
  while IFS= read -r -d '' rec; do
    mode=${rec%% *}
    path=${rec#*$'\t'}
    if [[ "$mode" == 120000 ]]; then
      sha=${rec#* }
      sha=${sha%% *}
      problems+=("$path: a symbolic link (to $(git cat-file blob "$sha"))  (commit the file itself in its own folder)")
      continue
    fi
    [[ "$mode" == 160000 ]] && continue
    base=${path##*/}
    byname[$base]+="$path"$'\n'
    if is_cmake "$path"; then
      cmakes+=("$path")
    elif [[ "$base" == CMakePresets.json || "$base" == CMakeUserPresets.json ]]; then
      presets+=("$path")
    elif [[ "$base" =~ $c_ext ]]; then
      cfiles+=("$path")
    fi
  done < <(git ls-files -s -z)
fi

# The preprocessor's include lines (#include, #include_next, #import, also written %:) of the C
# and C++ files; in a tree, the tracked files they name are read too, until no new one is named.
directive='^[[:space:]]*(#|%:)[[:space:]]*(include|include_next|import)([^A-Za-z0-9_]|$)'
declare -A seen=()
for f in "${cfiles[@]}"; do seen[$f]=1; done
todo=("${cfiles[@]}")
includes=""
while [[ ${#todo[@]} -gt 0 ]]; do
  status=0
  found=$(grep -nHE -e "$directive" -- "${todo[@]}") || status=$?
  if [[ $status -gt 1 ]]; then
    echo "check_includes: cannot read the sources" >&2
    exit 2
  fi
  todo=()
  [[ $status -eq 1 ]] && break
  includes+="$found"$'\n'
  while IFS= read -r name; do
    while IFS= read -r path; do
      if [[ -n "$path" && -z "${seen[$path]:-}" ]]; then
        seen[$path]=1
        todo+=("$path")
      fi
    done <<< "${byname[$name]:-}"
  done < <(printf '%s\n' "$found" | sed -nE 's/^[^:]*:[0-9]+:[^"<]*["<]([^">]*)[">].*/\1/p' |
    sed 's|.*/||' | sort -u)
done
after='^[^:]*:[0-9]+:[[:space:]]*(#|%:)[[:space:]]*[a-z_]+([[:space:]]*)(.*)$'
while IFS= read -r line; do
  [[ -z "$line" ]] && continue
  rest=""
  [[ "$line" =~ $after ]] && rest=${BASH_REMATCH[3]}
  if [[ "$rest" =~ ^\"([^\"]*)\" ]]; then
    name=${BASH_REMATCH[1]}
    if [[ -z "$name" || "$name" == */* ]]; then
      problems+=("$line  (include it by name: the build gives each target the folders it may include from)")
    fi
  elif [[ "$rest" =~ ^\<([^\>]*)\> ]]; then
    name=${BASH_REMATCH[1]}
    if [[ -z "$name" || "$name" == /* || "$name" =~ (^|/)\.\.(/|$) ]]; then
      problems+=("$line  (a library header by its name below the library's folder, no parent folder, no absolute path)")
    fi
  else
    problems+=("$line  (names no file in quotes or angle brackets: write the header's name)")
  fi
done <<< "$includes"

# The CMake files, read command by command: the command's name, the line it starts on and its
# arguments (quoted, bracketed or plain; lists split at ";"), comments left out.
if [[ ${#cmakes[@]} -gt 0 ]]; then
  for f in "${cmakes[@]}"; do
    if [[ ! -r "$f" ]]; then
      echo "check_includes: cannot read $f" >&2
      exit 2
    fi
    # shellcheck disable=SC2016
    out=$(awk -v file="$f" '
      function closer(n,   s) { s = "]"; while (n-- > 0) s = s "="; return s "]" }
      function flush() { if (have) { args[++nargs] = tok; have = 0; tok = "" } }
      function report(what, why) { printf "%s:%d: %s(%s)  (%s)\n", file, start, name, what, why }
      function own(a) {
        if (a ~ /(^|\/)\.\.(\/|$)/) return 0
        if (a ~ /^\$\{CMAKE_CURRENT_(SOURCE|BINARY)_DIR\}(\/|$)/) return 1
        # The forwarding function (its folder is checked to lie in the build tree) and the
        # folder of the Dear ImGui backend the package ships.
        if (file ~ /(^|\/)CMakeLists\.txt$/ && file !~ /\// && a == "${folder}") return 1
        if (file ~ /(^|\/)src\/CMakeLists\.txt$/ && a == "${IMGUI_INCLUDEDIR}/backends") return 1
        return 0
      }
      function command(   i, j, k, n, parts, a, tests) {
        n = 0
        for (i = 1; i <= nargs; i++) {
          k = split(args[i], parts, ";")
          for (j = 1; j <= k; j++) if (parts[j] != "") list[++n] = parts[j]
        }
        tests = (file ~ /(^|\/)tests\//)
        if (cmd == "include_directories") {
          report("...", "gives every target of the folder these folders: a target names the parts it uses")
        } else if (cmd == "target_include_directories" && !tests) {
          for (i = 2; i <= n; i++) {
            a = list[i]
            if (a ~ /^(SYSTEM|BEFORE|AFTER|PUBLIC|PRIVATE|INTERFACE)$/) continue
            if (a == "${scope}" && file ~ /^CMakeLists\.txt$/) continue
            if (!own(a))
              report(list[1] " ... " a, "a target is given its own folder or one in the build tree; another part is named as used")
          }
        } else if (cmd == "target_sources" && !tests) {
          for (i = 1; i <= n; i++)
            if (list[i] == "FILE_SET") report(list[1] " FILE_SET ...", "the base folders of a header set are include folders")
        }
        if (cmd ~ /^set_(property|target_properties|directory_properties|source_files_properties)$/) {
          for (i = 1; i <= n; i++)
            if (list[i] ~ /^(INTERFACE_)?INCLUDE_DIRECTORIES$/) report("... " list[i] " ...", "include folders are given by target_include_directories")
        }
        flags = (cmd ~ /^(add_compile_options|target_compile_options|add_definitions)$/ ||
                 cmd ~ /^set_(property|target_properties|directory_properties|source_files_properties)$/ ||
                 (cmd ~ /^(set|string|list)$/ && (list[1] ~ /^CMAKE_.*FLAGS/ || list[2] ~ /^CMAKE_.*FLAGS/)))
        if (flags) {
          for (i = 1; i <= n; i++)
            if (list[i] ~ /(^|[ \t])-(I|iquote|isystem|idirafter|include|imacros|-include)/)
              report("... " list[i] " ...", "include folders and files are not compile options")
        }
        delete list
      }
      BEGIN { incmd = 0; inq = 0; inbr = 0; inbrc = 0; have = 0; tok = "" }
      {
        line = $0; n = length(line); i = 1
        while (i <= n) {
          c = substr(line, i, 1)
          if (inbrc) {
            p = index(substr(line, i), endbr)
            if (!p) break
            i += p - 1 + length(endbr); inbrc = 0; continue
          }
          if (inbr) {
            p = index(substr(line, i), endbr)
            if (!p) { tok = tok substr(line, i) "\n"; break }
            tok = tok substr(line, i, p - 1); have = 1; flush()
            i += p - 1 + length(endbr); inbr = 0; continue
          }
          if (inq) {
            if (c == "\\") { tok = tok substr(line, i, 2); i += 2; continue }
            if (c == "\"") { inq = 0; have = 1; flush(); i++; continue }
            tok = tok c; i++; continue
          }
          if (c == "#") {
            if (match(substr(line, i), /^#\[=*\[/)) { endbr = closer(RLENGTH - 3); inbrc = 1; i += RLENGTH; continue }
            break
          }
          if (!incmd) {
            if (match(substr(line, i), /^[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/)) {
              name = substr(line, i, RLENGTH); sub(/[ \t]*\($/, "", name)
              cmd = tolower(name); start = NR; nargs = 0; depth = 1; incmd = 1
              i += RLENGTH; continue
            }
            i++; continue
          }
          if (c == "\"") { flush(); inq = 1; tok = ""; i++; continue }
          if (c == "[" && match(substr(line, i), /^\[=*\[/)) {
            flush(); endbr = closer(RLENGTH - 2); inbr = 1; tok = ""; i += RLENGTH; continue
          }
          if (c == "(") { flush(); depth++; i++; continue }
          if (c == ")") {
            flush(); depth--; i++
            if (depth == 0) { command(); incmd = 0 }
            continue
          }
          if (c == " " || c == "\t") { flush(); i++; continue }
          if (c == "\\") { tok = tok substr(line, i, 2); have = 1; i += 2; continue }
          tok = tok c; have = 1; i++
        }
        if (inq) tok = tok "\n"
        else if (!inbr) flush()
      }' "$f")
    if [[ -n "$out" ]]; then
      mapfile -t lines <<< "$out"
      problems+=("${lines[@]}")
    fi
  done
fi

# The presets: the compiles' flags and environment.
for f in "${presets[@]}"; do
  status=0
  found=$(grep -nHE -e '"-(I|iquote|isystem|idirafter|include|imacros)' \
    -e '"(CPATH|C_INCLUDE_PATH|CPLUS_INCLUDE_PATH)"' -- "$f") || status=$?
  if [[ $status -gt 1 ]]; then
    echo "check_includes: cannot read $f" >&2
    exit 2
  fi
  if [[ $status -eq 0 ]]; then
    mapfile -t lines <<< "$found"
    for l in "${lines[@]}"; do problems+=("$l  (include folders are given to targets in the CMakeLists)"); done
  fi
done

if [[ ${#problems[@]} -gt 0 ]]; then
  printf '%s\n' "${problems[@]}"
  echo "check_includes: ${#problems[@]} findings in ${#seen[@]} C and C++ files and ${#cmakes[@]} CMake files"
  exit 1
fi
echo "check_includes: ${#seen[@]} C and C++ files include headers by name; ${#cmakes[@]} CMake files give no folder past the layers"
