#!/usr/bin/env bash
# Runs tools/check_includes.sh over a git work tree made for one case and its build folder:
#   check_tree.sh <check script> <folder> [--from <source tree>] <entry>...
# The folder is made anew. With --from it starts as a copy of the tracked files of <source tree>
# and is configured by CMake into <folder>/out after the entries are written (CC, CXX and
# CMAKE_GENERATOR of the environment choose the compilers and the generator); without it, it
# holds the entries alone, and out/ is a build of no compiles (a CMakeCache.txt naming the tree,
# an empty compile_commands.json, a build.ninja of no statements and a src/host_parts.txt of no
# parts) unless entries write files there. Each entry is "<path>=<text>" (a file, the text with
# \n for its line ends and @TREE@ for the folder's path), "+<path>=<text>" (the text appended to
# the file), "~<path>=<old>=><new>" (the first <old> of the file replaced by <new>, both as
# written) or "<path>-><target>" (a symbolic link).
# Every entry but those of out/ is added to the index. The check runs on the tree's tracked
# files and out/, and the last line says how it ended ("ended with <status>"). A tree that cannot
# be made or configured stops before that line, so no case can pass without its run.
set -euo pipefail
check=$1
dir=$2
shift 2
from=""
if [[ "${1:-}" == "--from" ]]; then
  from=$2
  shift 2
fi
rm -rf "$dir"
mkdir -p "$dir"
git -C "$dir" init -q
if [[ -n "$from" ]]; then
  git -C "$from" ls-files -z | tar -C "$from" --null -T - -cf - | tar -C "$dir" -xf -
fi
write() {
  local entry=$1 path text
  if [[ "$entry" == "~"* ]]; then
    path=${entry:1}
    path=${path%%=*}
    text=${entry#*=}
    local old=${text%%=>*} new=${text#*=>} content
    content=$(cat "$dir/$path" && echo x)
    content=${content%x}
    if [[ "$text" != *"=>"* || "$content" != *"$old"* ]]; then
      echo "check_tree: $path holds no $old" >&2
      exit 1
    fi
    printf '%s' "${content/"$old"/"$new"}" > "$dir/$path"
  elif [[ "$entry" == *"->"* && "${entry%%->*}" != *=* ]]; then
    path=${entry%%->*}
    mkdir -p "$dir/$(dirname "$path")"
    ln -s "${entry#*->}" "$dir/$path"
  elif [[ "$entry" == +* ]]; then
    path=${entry:1}
    path=${path%%=*}
    text=${entry#*=}
    printf '%b' "${text//@TREE@/$dir}" >> "$dir/$path"
  else
    path=${entry%%=*}
    text=${entry#*=}
    mkdir -p "$dir/$(dirname "$path")"
    printf '%b' "${text//@TREE@/$dir}" > "$dir/$path"
  fi
}
build_entries=()
for entry in "$@"; do
  if [[ "$entry" == out/* ]]; then
    build_entries+=("$entry")
  else
    write "$entry"
  fi
done
git -C "$dir" add -A
if [[ -n "$from" ]]; then
  if ! cmake -S "$dir" -B "$dir/out" > "$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    echo "check_tree: $dir does not configure" >&2
    exit 1
  fi
elif [[ ${#build_entries[@]} -eq 0 ]]; then
  mkdir -p "$dir/out"
  echo "CMAKE_HOME_DIRECTORY:INTERNAL=$dir" > "$dir/out/CMakeCache.txt"
  echo "[]" > "$dir/out/compile_commands.json"
  echo "# no compiles" > "$dir/out/build.ninja"
  mkdir -p "$dir/out/src"
  echo "# no host parts" > "$dir/out/src/host_parts.txt"
fi
for entry in "${build_entries[@]}"; do write "$entry"; done
status=0
"$check" -C "$dir" "$dir/out" || status=$?
echo "ended with $status"
