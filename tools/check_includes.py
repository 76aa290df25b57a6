#!/usr/bin/env python3
# The include check (tools/check_includes.sh, which CI runs between configuration and build):
# nothing reaches past the layers of docs/ARCHITECTURE.md.
#
# check_includes.sh [-C <work tree>] <build folder>
#
# The build: every compile that the configured build runs (<build>/build.ninja and the files it
# includes, read as Ninja reads them, so that what the list of compiles leaves out is seen) of a
# source of the product (common/, vexa/, tools/, gen/ and the generated code, src/) gets only
# what the layer map below gives the sources of its folder, and is listed in
# <build>/compile_commands.json too. Each include folder (-I, -isystem, -iquote, -idirafter,
# --include-directory and their other spellings, also passed on through -Xclang, -Xpreprocessor
# or -Wp,) must be a folder of the map, or one below it, or a forwarding folder of the build
# tree: one-line headers that each include one header of the source tree, which the map must
# give too. Each forced include (-include, -imacros, -include-pch) must be a header of the map,
# or CMake's precompiled header of the compile's own target, whose includes must be. A host
# folder src/<part> sees its own folder and what it names in src/CMakeLists.txt
# (bwk2_host_part), as the configuration wrote it to <build>/src/host_parts.txt: of a part it
# uses that part's folder and the headers it forwards (HEADERS_USE), of the libraries what each
# gives. Against the layers the check holds what no CMakeLists may grant: a part names only
# parts below it, Dear ImGui only for platform, and forwards only headers it sees itself; a
# host folder the file does not list is refused. A compile must run the compiler that
# CMakeCache.txt names, with nothing before it (a compiler launcher: CXX_COMPILER_LAUNCHER,
# CMAKE_CXX_COMPILER_LAUNCHER, RULE_LAUNCH_COMPILE). Options that change where headers are
# looked for in other ways (-iprefix, --sysroot, a response file, ...) and a word the compiler
# would take as one more input are refused. A compile is judged by the target that makes it,
# which the compile's OBJECT_DIR in build.ninja names (<target's build folder>/CMakeFiles/
# <target>.dir, which must hold its object): only a target that a CMakeLists of tests/ declares
# (the folder that CMake's install script of the target's build folder names) may see
# everything, and only with a source of tests/, of the build tree or from outside the tree; a
# source of the product's folders is held to its folder whatever target compiles it. A source
# of a folder the map does not know is refused, so is one of tests/ in another target, one from
# outside the tree other than the renderer backend of Dear ImGui (the very file that
# CMakeCache.txt names as IMGUI_SDLRENDERER_SOURCE, both resolved; not another of its name),
# and one made in the build tree other than what the translator writes, one CMake
# makes for a target of one layer (a precompiled header's) and one that configuration writes
# into the build folder of common/, vexa/, tools/ or gen/ for a target declared there (the
# empty chunk tables, whose text is read as the folder's).
#
# The text: what a compile command cannot show. Every tracked file with an extension of
# tools/c_cxx_extensions.txt, every file of the tree that the build compiles, every source that
# configuration wrote as above, and every tracked file that one of those includes by name,
# whatever its extension, includes its headers by name:
# - a quoted include names no folder ("../devices/controls.h", "vexa/cpu_ops.h"; it is looked up
#   beside the including file before any include folder); an include in angle brackets may name
#   a folder of a library (<gtest/gtest.h>), but no parent folder and no absolute path;
# - every include names its file in quotes or angle brackets, never through a macro, whose file
#   only the preprocessor knows;
# - no tracked file is a symbolic link, which puts a file of another folder into the linking one;
#   nor is one in the work tree, as configuration can make it (file(CREATE_LINK)): every tracked
#   file of the product's folders and every file of the tree this rule reads is a regular file
#   reached through no symbolic link, and is refused by its name otherwise (and then not read);
# - every file of the product's folders (common/, vexa/, tools/, gen/, src/) is tracked: on a
#   fresh clone only configuration can have made another (a header written, a link made), and
#   the text read is that of the tracked files;
# - the presets (CMakePresets.json, CMakeUserPresets.json) give no include option or forced
#   include and set no variable of include folders or included files (CPATH, ..._INCLUDE_...),
#   for the presets whose builds are not the one checked.
#
# Lists every finding, one line each, and ends with 1 when there is one, with 2 when it cannot
# check (no build folder, no compile_commands.json, build.ninja or src/host_parts.txt, a build of
# another tree, unreadable or garbled files), saying why in one line.
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import traceback

# The layer map (docs/ARCHITECTURE.md: the table of Layers and that of "The host, by job"): what
# the compiles of each folder's sources may see. "x/" is a folder of the source tree with what
# lies below it, "x/y.h" a single header, which comes only through a forwarding folder, and
# "@name" the include folders of a library as pkg-config gives them. The host folders are listed
# from the bottom up; each may name only those listed before it, and sees what it names
# (host_parts).
HOST = ["online", "options", "platform", "devices", "menus", "files", "runtime", "devmodes", "play",
        "app"]
# What a host part may name of the libraries, what each gives, and the parts that may name it.
GIVES = {"vexa": ["vexa/"], "common": ["common/"], "rc_tables": ["gen/rc_tables.h"],
         "@sdl2": ["@sdl2"], "@imgui": ["@imgui"]}
ONLY = {"@imgui": ["platform"]}
HOST_PARTS = os.path.join("src", "host_parts.txt")
# The folders of the product's sources, in which every file must be tracked.
SOURCE_FOLDERS = ["common", "vexa", "tools", "gen", "src"]
# The folders whose CMakeLists may write a source of their own into their build folder at
# configuration (the empty chunk tables of gen/), which is read as one of the folder's.
WRITTEN = ["common", "vexa", "tools", "gen"]
TRANSLATOR = "bwk2_translate"
LAYERS = {
    "common": ["common/"],
    "vexa": ["vexa/"],
    "tools": ["tools/", "common/", "vexa/opcodes.h", "vexa/memmap.h"],
    # gen/ and the code generated from it in the build tree (bank_XX_YY.cpp, blocks.cpp, table.cpp)
    "gen": ["gen/", "vexa/"],
    # the renderer backend that Dear ImGui's package ships as a source
    "imgui backend": ["@sdl2", "@imgui"],
}
TRANSLATION = re.compile(r"^(bank_[0-9a-f]{2}_[0-9a-f]{2}|blocks|table)\.cpp$")
# The cache variable that names the renderer backend's source, as src/CMakeLists.txt found it.
IMGUI_BACKEND = "IMGUI_SDLRENDERER_SOURCE"
PCH = re.compile(r"^cmake_pch(_[A-Za-z0-9]+)?\.(h|hxx)(\.pch)?$")

# The compiler's options that give an include folder or a forced include, each with its value
# joined (-Ifolder, --include-directory=folder) or as the next word.
FOLDER_OPTIONS = ["-I", "-isystem", "-iquote", "-idirafter", "-cxx-isystem", "-isystem-after",
                  "--include-directory", "--include-directory-after"]
FORCED_OPTIONS = ["-include", "--include", "-imacros", "--imacros", "-include-pch"]
OPTIONS = sorted([(o, "folder") for o in FOLDER_OPTIONS] + [(o, "forced") for o in FORCED_OPTIONS],
                 key=lambda o: -len(o[0]))
# Options whose value is the next word, and options that change where headers are looked for
# in ways this check does not follow.
VALUE_OPTIONS = {"-o", "-x", "-D", "-U", "-MF", "-MT", "-MQ", "-Xlinker", "-Xassembler", "--param",
                 "-target", "--target", "-arch"}
UNSEEN = re.compile(r"^(-i|--i|@|-B|-F|--sysroot|--gcc-toolchain|-?-specs|--config|-fmodule|"
                    r"-fprebuilt-module-path|-Xclang$|-Xpreprocessor$)")

SPACE = "[ \t\v\f\r]"
DIRECTIVE = re.compile("^%s*(#|%%:)%s*(include|include_next|import)([^A-Za-z0-9_]|$)"
                       % (SPACE, SPACE))
AFTER = re.compile("^%s*(#|%%:)%s*[a-z_]+%s*(.*)$" % (SPACE, SPACE, SPACE))
NAME = re.compile(r'["<]([^">]*)[">]')
INCLUDE_VARIABLE = re.compile(r"INCLUDE|^CPATH$", re.IGNORECASE)
FORWARD = re.compile(r'^#\s*include\s*"(/[^"]+)"$')
FORWARD_SIZE = 4096
# What the check reads of the Ninja build: at most so many files of at most so many bytes.
NINJA_FILES = 64
NINJA_SIZE = 1 << 30
NINJA_DEPTH = 32
COMPILE_RULE = re.compile(r"^([A-Za-z0-9]+)_COMPILER__")
INSTALL_SCRIPT = "# Install script for directory: "


class SetupError(Exception):
    pass


def below(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def read_lines(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise SetupError("cannot read %s (%s)" % (path, e.strerror))
    return data.decode("utf-8", "surrogateescape").split("\n")


def include_fault(line):
    """Why an include line reaches past the include folders, or None."""
    m = AFTER.match(line)
    rest = m.group(2) if m else ""
    quoted = re.match(r'^"([^"]*)"', rest)
    angled = re.match(r"^<([^>]*)>", rest)
    if quoted:
        name = quoted.group(1)
        if not name or "/" in name:
            return "include it by name: the build gives each target the folders it may include from"
    elif angled:
        name = angled.group(1)
        if not name or name.startswith("/") or ".." in name.split("/"):
            return ("a library header by its name below the library's folder, no parent folder, "
                    "no absolute path")
    else:
        return "names no file in quotes or angle brackets: write the header's name"
    return None


def words(text):
    try:
        return shlex.split(text)
    except ValueError:
        return text.split()


def unwrap(args):
    """The words as the preprocessor gets them: -Xclang x, -Xpreprocessor x and -Wp,x,y opened."""
    out = []
    i = 0
    while i < len(args):
        a = args[i]
        if a in ("-Xclang", "-Xpreprocessor") and i + 1 < len(args):
            out.append(args[i + 1])
            i += 2
            continue
        if a.startswith("-Wp,"):
            out.extend(w for w in a[4:].split(",") if w)
        else:
            out.append(a)
        i += 1
    return out


def scan(args):
    """(kind, option, value) of each word that bears on the headers: "folder", "forced" (with
    "-include-pch" as its option), "unseen" and "input" (a word that is no option)."""
    i = 0
    while i < len(args):
        a = args[i]
        i += 1
        for opt, kind in OPTIONS:
            if a == opt:
                value = args[i] if i < len(args) else ""
                i += 1
            elif opt.startswith("--") and a.startswith(opt + "="):
                value = a[len(opt) + 1:]
            elif not opt.startswith("--") and a.startswith(opt):
                value = a[len(opt):]
            else:
                continue
            yield kind, opt, value
            break
        else:
            if a in VALUE_OPTIONS:
                i += 1
            elif UNSEEN.match(a):
                yield "unseen", a, None
            elif not a.startswith("-"):
                yield "input", a, None


class Check:
    def __init__(self, tree, build):
        self.tree = tree
        self.build = build
        self.problems = []
        self.texts = 0
        self.presets = 0
        self.compiles = 0
        self.product = 0
        self.libraries = {name: self.library(name) for name in ("sdl2", "imgui")}
        self.forwards = {}
        self.layers = dict(LAYERS)
        self.cache = {}
        self.listed = set()
        self.outputs = set()
        self.translations = set()
        self.sources = {}
        self.compilers = {}
        self.written = set()
        self.plains = {}

    def show(self, path):
        return os.path.relpath(path, self.tree) if below(path, self.tree) else path

    # --- The tracked files -------------------------------------------------------------------

    def tracked(self):
        out = subprocess.run(["git", "-C", self.tree, "ls-files", "-s", "-z"], capture_output=True)
        if out.returncode != 0 or not out.stdout:
            raise SetupError("%s is no git work tree with tracked files" % self.tree)
        files = []
        for rec in out.stdout.decode("utf-8", "surrogateescape").split("\0"):
            if not rec:
                continue
            head, path = rec.split("\t", 1)
            mode, sha = head.split(" ")[:2]
            if mode == "120000":
                link = subprocess.run(["git", "-C", self.tree, "cat-file", "blob", sha],
                                      capture_output=True).stdout.decode("utf-8", "surrogateescape")
                self.problems.append("%s: a symbolic link (to %s)  (commit the file itself in its "
                                     "own folder)" % (path, link))
            elif mode != "160000":
                files.append(path)
                if path.split("/", 1)[0] in SOURCE_FOLDERS:
                    self.plain(path)
        return files

    def plain(self, path):
        """Whether the tracked file at the path is in the work tree as git holds it, a regular
        file reached through no symbolic link; refuses one that configuration replaced by a link
        (which puts a file of another folder in its place) or by something other than a file.
        A file that is not there at all is left to those who read it."""
        if path in self.plains:
            return self.plains[path]
        full = os.path.join(self.tree, path)
        fault = None
        try:
            st = os.lstat(full)
        except OSError:
            st = None
        if st is None:
            pass
        elif stat.S_ISLNK(st.st_mode):
            try:
                fault = "a symbolic link (to %s)" % os.readlink(full)
            except OSError:
                fault = "a symbolic link"
        elif os.path.realpath(full) != os.path.normpath(full):
            folder = os.path.dirname(path)
            while folder and not os.path.islink(os.path.join(self.tree, folder)):
                folder = os.path.dirname(folder)
            fault = "reached through the symbolic link %s" % (folder or "?")
        elif not stat.S_ISREG(st.st_mode):
            fault = "not a regular file"
        if fault:
            self.problems.append("%s: a tracked file, in the work tree %s  (the check reads each "
                                 "tracked file where git puts it, and on a fresh clone only the "
                                 "configuration can have changed it: restore it)" % (path, fault))
        self.plains[path] = fault is None and st is not None
        return self.plains[path]

    def check_untracked(self):
        """Every file of the product's folders is tracked: the text is read of the tracked files,
        and on a fresh clone only the configuration can have made another (a header written, a
        link made)."""
        out = subprocess.run(["git", "-C", self.tree, "ls-files", "--others", "-z", "--"]
                             + SOURCE_FOLDERS, capture_output=True)
        if out.returncode != 0:
            raise SetupError("git cannot list the files of %s that it does not track: %s"
                             % (self.tree, out.stderr.decode("utf-8", "replace").strip()))
        for path in sorted(out.stdout.decode("utf-8", "surrogateescape").split("\0")):
            full = os.path.normpath(os.path.join(self.tree, path))
            if not path or below(full, self.build):
                continue
            link = ""
            if os.path.islink(full):
                link = " (a symbolic link to %s)" % os.readlink(full)
            self.problems.append("%s: a file of a source folder that git does not track%s  (the "
                                 "check reads the tracked files, and on a fresh clone only the "
                                 "configuration can have made it: add it to git or remove it)"
                                 % (path, link))

    def check_text(self, tracked, compiled):
        here = os.path.dirname(os.path.realpath(__file__))
        lines = read_lines(os.path.join(here, "c_cxx_extensions.txt"))
        extensions = {l.strip() for l in lines if l.strip() and not l.startswith("#")}
        if not extensions:
            raise SetupError("no extensions in tools/c_cxx_extensions.txt")
        byname = {}
        for path in tracked:
            byname.setdefault(os.path.basename(path), []).append(path)
        todo = [p for p in tracked
                if "." in os.path.basename(p) and p.rsplit(".", 1)[1] in extensions]
        todo += [p for p in compiled if p not in todo]
        seen = set(todo)
        while todo:
            path = todo.pop(0)
            full = os.path.join(self.tree, path)
            if not below(full, self.build) and os.path.lexists(full) and not self.plain(path):
                continue  # refused by its name, and not read: a link's text is another file's
            for n, line in enumerate(read_lines(os.path.join(self.tree, path)), 1):
                if not DIRECTIVE.match(line):
                    continue
                fault = include_fault(line)
                if fault:
                    self.problems.append("%s:%d:%s  (%s)" % (path, n, line, fault))
                m = NAME.search(line)
                if m:
                    for other in byname.get(m.group(1).rsplit("/", 1)[-1], []):
                        if other not in seen:
                            seen.add(other)
                            todo.append(other)
        self.texts = len(seen)

    def check_presets(self, tracked):
        for path in tracked:
            if os.path.basename(path) not in ("CMakePresets.json", "CMakeUserPresets.json"):
                continue
            self.presets += 1
            try:
                with open(os.path.join(self.tree, path), "rb") as f:
                    data = json.loads(f.read().decode("utf-8", "surrogateescape"))
            except (OSError, ValueError) as e:
                raise SetupError("cannot read %s (%s)" % (path, e))
            self.walk_preset(path, data, [])

    def walk_preset(self, path, node, where):
        why = "include folders and files are given to targets in the CMakeLists"
        if isinstance(node, dict):
            for key, value in node.items():
                if INCLUDE_VARIABLE.search(key):
                    self.problems.append("%s: %s  (%s)" % (path, " ".join(where + [key]), why))
                self.walk_preset(path, value, where + [key])
        elif isinstance(node, list):
            for i, value in enumerate(node):
                name = value.get("name") if isinstance(value, dict) else None
                label = '"%s"' % name if isinstance(name, str) else str(i)
                self.walk_preset(path, value, where + [label])
        elif isinstance(node, str):
            if any(kind != "input" for kind, _, _ in scan(unwrap(words(node)))):
                self.problems.append("%s: %s: %s  (%s)" % (path, " ".join(where), node, why))

    # --- The build ---------------------------------------------------------------------------

    def host_parts(self):
        """What each host part sees, from what it names in <build>/src/host_parts.txt."""
        path = os.path.join(self.build, HOST_PARTS)
        if not os.path.isfile(path):
            raise SetupError("%s has no %s (src/CMakeLists.txt writes what each host part names "
                             "there when the build is configured)" % (self.build, HOST_PARTS))
        named = {}
        for n, line in enumerate(read_lines(path), 1):
            w = line.split()
            if not w or w[0].startswith("#"):
                continue
            cut = w.index("HEADERS_USE") if "HEADERS_USE" in w else len(w)
            uses, headers = w[2:cut], w[cut + 1:]
            if (len(w) < 2 or w[1] != "USES" or w[0] not in HOST or w[0] in named
                    or "USES" in uses + headers or "HEADERS_USE" in headers):
                raise SetupError("%s:%d: %s  (not \"<part> USES <named>... [HEADERS_USE "
                                 "<header>...]\" of a host part the layer map knows, once)"
                                 % (self.show(path), n, line))
            named[w[0]] = (n, uses, headers)
        forwarded = {}
        for i, part in enumerate(HOST):
            if part not in named:
                continue
            n, uses, headers = named[part]
            where = "%s:%d: %s" % (self.show(path), n, part)
            items = ["src/%s/" % part]
            for u in uses:
                if u in HOST[:i] and u in named:
                    items += ["src/%s/" % u] + forwarded[u]
                elif u in HOST[:i]:
                    self.problems.append("%s USES %s  (a part the file does not list)" % (where, u))
                elif u in HOST:
                    self.problems.append("%s USES %s  (not a part below %s in the layers)"
                                         % (where, u, part))
                elif u in GIVES and part in ONLY.get(u, [part]):
                    items += GIVES[u]
                elif u in GIVES:
                    self.problems.append("%s USES %s  (only %s may use it)"
                                         % (where, u, ", ".join(ONLY[u])))
                else:
                    self.problems.append("%s USES %s  (a library the layer map does not know)"
                                         % (where, u))
            forwarded[part] = []
            for h in headers:
                inside = not h.startswith("/") and os.path.normpath(h) == h
                if inside and any(h == t or (t.endswith("/") and h.startswith(t)) for t in items):
                    forwarded[part].append(h)
                else:
                    self.problems.append("%s HEADERS_USE %s  (not a header that src/%s/ sees)"
                                         % (where, h, part))
            self.layers["src/" + part] = items

    def library(self, name):
        try:
            out = subprocess.run(["pkg-config", "--cflags-only-I", name], capture_output=True,
                                 text=True)
        except OSError:
            raise SetupError("pkg-config not found (package pkg-config)")
        if out.returncode != 0:
            raise SetupError("pkg-config knows no %s: %s" % (name, out.stderr.strip()))
        return [os.path.realpath(w[2:]) for w in out.stdout.split() if w.startswith("-I")]

    def configured(self):
        """The configured build's cache: the build must be one of this tree."""
        if not os.path.isdir(self.build):
            raise SetupError("%s: no such build folder (configure one first: cmake --preset ci, "
                             "then check out/ci)" % self.build)
        try:
            lines = read_lines(os.path.join(self.build, "CMakeCache.txt"))
        except SetupError:
            raise SetupError("%s has no CMakeCache.txt: it is no configured build" % self.build)
        for line in lines:
            m = re.match(r"^([A-Za-z0-9_.+-]+)(:[A-Za-z]+)?=(.*)$", line)
            if m:
                self.cache[m.group(1)] = m.group(3).strip()
        home = self.cache.get("CMAKE_HOME_DIRECTORY")
        if home is None or os.path.realpath(home) != self.tree:
            raise SetupError("%s is the build of %s, not of %s" % (self.build, home, self.tree))

    def compile_list(self):
        """The objects of the compiles that compile_commands.json lists."""
        path = os.path.join(self.build, "compile_commands.json")
        if not os.path.isfile(path):
            raise SetupError("%s has no compile_commands.json (CMake lists the compiles of a "
                             "Ninja build there)" % self.build)
        try:
            with open(path, "rb") as f:
                entries = json.loads(f.read().decode("utf-8", "surrogateescape"))
        except (OSError, ValueError) as e:
            raise SetupError("cannot read %s (%s)" % (path, e))
        for e in entries if isinstance(entries, list) else [None]:
            ok = (isinstance(e, dict) and isinstance(e.get("directory"), str)
                  and isinstance(e.get("file"), str)
                  and (isinstance(e.get("command"), str)
                       or (isinstance(e.get("arguments"), list)
                           and all(isinstance(a, str) for a in e["arguments"]))))
            if not ok:
                raise SetupError("%s lists something other than compiles" % path)
            args = words(e["command"]) if "command" in e else list(e["arguments"])
            out = e.get("output") if isinstance(e.get("output"), str) else output_of(args[1:])
            if out:
                self.listed.add(os.path.realpath(os.path.join(e["directory"], out)))

    def build_compiles(self):
        """Every compile of build.ninja, the commands as Ninja runs them, and the sources that
        the translator writes."""
        if not os.path.isfile(os.path.join(self.build, "build.ninja")):
            raise SetupError("%s has no build.ninja: the check reads the compiles of a build made "
                             "by the Ninja generator, as the presets configure it (this one's is "
                             "%s)" % (self.build, self.cache.get("CMAKE_GENERATOR", "not named")))
        ninja = Ninja(self.build)
        compiles = []
        translator = None
        for st in ninja.statements:
            self.outputs.update(os.path.normpath(os.path.join(self.build, o)) for o in st.outputs)
            m = COMPILE_RULE.match(st.rule)
            if m:
                compiles.append(self.compile_of(ninja, st, m.group(1)))
            elif (os.path.basename(st.bindings.get("OBJECT_DIR", "")) == TRANSLATOR + ".dir"
                  and st.bindings.get("TARGET_FILE")):
                binary = os.path.dirname(os.path.dirname(
                    os.path.join(self.build, st.bindings["OBJECT_DIR"])))
                if self.source_dir_of(binary, TRANSLATOR) == os.path.join(self.tree, "tools"):
                    translator = os.path.realpath(
                        os.path.join(self.build, st.bindings["TARGET_FILE"]))
        for st in ninja.statements if translator else []:
            if st.rule == "phony" or COMPILE_RULE.match(st.rule):
                continue
            command = ninja.command(st)
            if TRANSLATOR in command and any(
                    os.path.realpath(os.path.join(self.build, w)) == translator
                    for w in words(command) if TRANSLATOR in w):
                self.translations.update(os.path.realpath(os.path.join(self.build, o))
                                         for o in st.outputs)
        self.compiles = len(compiles)
        return compiles

    def compile_of(self, ninja, st, language):
        if len(st.inputs) != 1 or not st.outputs:
            raise SetupError("%s: a compile of other than one source" % st.where)
        w = words(ninja.command(st))
        compiler = self.compiler(language)
        at = next((i for i, word in enumerate(w) if self.resolve(word) == compiler), None)
        launcher = w[:at] if at is not None else None
        c = Compile(self.build, st.inputs[0], st.outputs[0], launcher, w[(at or 0) + 1:],
                    language, st.bindings.get("OBJECT_DIR", ""))
        c.runs = w[0] if w else "nothing"
        c.source_dir = self.source_dir_of(c.binary_dir, c.target) if c.target else None
        c.tests = bool(c.source_dir) and below(c.source_dir, os.path.join(self.tree, "tests"))
        return c

    def compiler(self, language):
        name = "CMAKE_%s_COMPILER" % language
        if not self.cache.get(name):
            raise SetupError("%s/CMakeCache.txt names no %s, the compiler of the build's %s "
                             "compiles" % (self.build, name, language))
        if name not in self.compilers:
            self.compilers[name] = self.resolve(self.cache[name])
        return self.compilers[name]

    def resolve(self, word):
        if "/" in word:
            return os.path.realpath(os.path.join(self.build, word))
        found = shutil.which(word)
        return os.path.realpath(found) if found else word

    def source_dir_of(self, binary, target):
        """The source folder of a folder of the build, as CMake's install script of it names
        it: a target is of the CMakeLists of that folder."""
        if binary not in self.sources:
            path = os.path.join(binary, "cmake_install.cmake")
            try:
                with open(path, "rb") as f:
                    line = f.readline(4096).decode("utf-8", "surrogateescape").rstrip("\r\n")
            except OSError:
                line = ""
            if not line.startswith(INSTALL_SCRIPT):
                raise SetupError("%s has no first line \"%s<folder>\": cannot tell which "
                                 "CMakeLists declares %s"
                                 % (self.show(path), INSTALL_SCRIPT.strip(), target))
            self.sources[binary] = os.path.realpath(line[len(INSTALL_SCRIPT):])
        return self.sources[binary]

    def layer_of(self, c):
        """The layer of the compile's source (a key of LAYERS, "tests", ("target", name) for a
        source CMake made for a target, or None), and why a None is refused. A compile is judged
        by the target that makes it: only a target that a CMakeLists of tests/ declares may use
        everything, and only with a source of tests/, of the build tree or from outside the
        tree; a source of the product's folders is held to its folder's layer whatever target
        compiles it."""
        p, build = c.file, self.build
        if below(p, build):
            if c.target and below(p, c.target_dir):
                return ("target", c.target), None
            if (p in self.translations and TRANSLATION.match(os.path.basename(p))
                    and (c.target or "").startswith("bwk2_gen_")):
                return "gen", None
            if c.tests:
                return "tests", None
            written = self.written_layer(c)
            if written:
                return written, None
            return None, ("a source made in the build tree: only what the translator writes is "
                          "one, and what configuration writes into the build folder of %s for a "
                          "target declared there" % ", ".join(f + "/" for f in WRITTEN))
        if below(p, self.tree):
            parts = os.path.relpath(p, self.tree).split(os.sep)
            if parts[0] == "tests":
                if c.tests:
                    return "tests", None
                return None, ("a source of tests/ in a target that no CMakeLists of tests/ "
                              "declares: only those may use everything")
            if parts[0] == "src" and len(parts) > 2 and parts[1] in HOST:
                return "src/" + parts[1], None
            if parts[0] in LAYERS and len(parts) > 1:
                return parts[0], None
            return None, "a source of a folder the layer map does not know"
        if c.tests:
            return "tests", None
        backend = self.cache.get(IMGUI_BACKEND)
        if backend and os.path.isabs(backend) and p == os.path.realpath(backend):
            return "imgui backend", None
        return None, ("a source from outside the tree: only Dear ImGui's renderer backend, the "
                      "file that CMakeCache.txt names as %s, is one" % IMGUI_BACKEND)

    def written_layer(self, c):
        """The layer of a source that configuration wrote into the build folder of common/,
        vexa/, tools/ or gen/ for a target declared there (the empty chunk tables), whose text
        is then read like a tracked one's; None for another."""
        if not c.source_dir or c.file in self.outputs or not os.path.isfile(c.file):
            return None
        if not below(c.source_dir, self.tree) or not below(c.file, c.binary_dir):
            return None
        folder = os.path.relpath(c.source_dir, self.tree).split(os.sep)[0]
        if folder not in WRITTEN:
            return None
        self.written.add(c.file)
        return folder

    def check_build(self, compiles, layers):
        by_target = {}
        for c, (layer, _) in zip(compiles, layers):
            if layer and not isinstance(layer, tuple):
                by_target.setdefault(c.target, set()).add(layer)
        found = {}
        for c, (layer, why) in zip(compiles, layers):
            if isinstance(layer, tuple):
                own = by_target.get(layer[1], set())
                layer = next(iter(own)) if len(own) == 1 else None
                why = ("a source CMake made for %s, a target whose other compiles give it no one "
                       "layer" % c.target)
            if layer == "tests":
                continue
            self.product += 1
            key = layer or "?"
            if not c.tests and c.out not in self.listed:
                self.note(found, key, c, "compiled for %s, not listed in compile_commands.json  "
                          "(the check holds every compile of the product to the list, which "
                          "EXPORT_COMPILE_COMMANDS must not turn off)" % c.target)
            if layer is None:
                self.note(found, key, c, "compiled for %s  (%s)" % (c.target, why))
                continue
            if layer not in self.layers:
                self.note(found, key, c, "compiled for %s  (a host folder that %s does not list: "
                          "declare the part with bwk2_host_part in src/CMakeLists.txt)"
                          % (c.target, self.show(os.path.join(self.build, HOST_PARTS))))
                continue
            for text in self.check_compile(c, layer):
                self.note(found, key, c, text)
        for (key, text), (c, n) in found.items():
            more = " (and %d more of %s/)" % (n - 1, key) if n > 1 else ""
            self.problems.append("%s%s: %s" % (self.show(c.file), more, text))

    @staticmethod
    def note(found, key, c, text):
        first, n = found.get((key, text), (c, 0))
        found[(key, text)] = (first, n + 1)

    def sees(self, layer):
        folders, files = [], set()
        for item in self.layers[layer]:
            if item.startswith("@"):
                folders += self.libraries[item[1:]]
            elif item.endswith("/"):
                folders.append(os.path.join(self.tree, item[:-1]))
            else:
                files.add(os.path.join(self.tree, item))
        return folders, files

    def check_compile(self, c, layer):
        folders, files = self.sees(layer)

        def may_see(p):
            return (p in files or any(below(p, f) for f in folders)) and not below(p, self.build)

        if c.launcher is None:
            yield ("compiled by %s, not by %s, the compiler that CMakeCache.txt names  (what "
                   "the command gives the compile this check does not see)"
                   % (c.runs, self.cache["CMAKE_%s_COMPILER" % c.language]))
            return
        if c.launcher:
            yield ("compiled through the launcher %s  (it runs the compiler, and what it gives "
                   "the compile this check does not see: CXX_COMPILER_LAUNCHER and its kin are "
                   "for the targets of tests/ alone)" % " ".join(c.launcher))
        for kind, opt, value in scan(c.args):
            if kind == "folder":
                p = os.path.realpath(os.path.join(c.dir, value))
                if below(p, self.build):
                    for name, target, fault in self.forwarding(p):
                        if fault:
                            yield ("include folder %s%s  (%s)"
                                   % (self.show(p), ": " + name if name else "", fault))
                        elif not may_see(target):
                            yield ("include folder %s: %s forwards to %s  (not a header that %s/ "
                                   "may see)" % (self.show(p), name, self.show(target), layer))
                elif not any(below(p, f) for f in folders):
                    yield ("include folder %s (%s)  (not one that %s/ may see)"
                           % (self.show(p), opt, layer))
            elif kind == "forced":
                p = os.path.realpath(os.path.join(c.dir, value))
                pch = (c.target and os.path.dirname(p) == c.target_dir
                       and PCH.match(os.path.basename(p)))
                if pch and opt == "-include-pch":
                    continue
                if pch:
                    for n, line in enumerate(read_lines(p), 1):
                        if not DIRECTIVE.match(line):
                            continue
                        name = NAME.search(line)
                        target = name.group(1) if name else ""
                        if target.startswith("/") and may_see(os.path.realpath(target)):
                            continue
                        if target.startswith("/") or include_fault(line):
                            yield ("precompiled header %s:%d: %s  (not a header that %s/ may see)"
                                   % (self.show(p), n, line.strip(), layer))
                elif not may_see(p):
                    yield ("forced include %s (%s)  (not a header that %s/ may see)"
                           % (self.show(p), opt, layer))
            elif kind == "unseen":
                yield ("option %s  (changes where headers are looked for, which this check "
                       "does not follow)" % opt)
            elif os.path.realpath(os.path.join(c.dir, opt)) != c.file:
                yield "word %s  (the compiler takes it as one more input)" % opt

    def forwarding(self, folder):
        """(name, target, fault) of each header of a forwarding folder of the build tree."""
        if folder in self.forwards:
            return self.forwards[folder]
        out = []
        if not os.path.isdir(folder):
            out.append(("", None, "no folder of the configured build: what it will hold cannot be "
                                  "checked"))
        else:
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                target, fault = None, "not a one-line header that includes a header of the tree"
                small = os.path.isfile(path) and os.path.getsize(path) <= FORWARD_SIZE
                if small and not os.path.islink(path):
                    lines = [l.strip() for l in read_lines(path)]
                    lines = [l for l in lines if l and not l.startswith("//")]
                    m = len(lines) == 1 and FORWARD.match(lines[0])
                    if m:
                        target = os.path.realpath(m.group(1))
                        inside = below(target, self.tree) and not below(target, self.build)
                        if inside and os.path.isfile(target):
                            fault = None
                out.append((name, target, fault))
        self.forwards[folder] = out
        return out


class Scope:
    """The variables and rules of a Ninja file; a subninja's scope sees those of its parent."""

    def __init__(self, parent=None):
        self.parent = parent
        self.vars = {}
        self.rules = {}

    def var(self, name, depth=0):
        scope = self
        while scope:
            if name in scope.vars:
                return scope.vars[name]
            scope = scope.parent
        return ""

    def rule(self, name):
        scope = self
        while scope:
            if name in scope.rules:
                return scope.rules[name]
            scope = scope.parent
        return None


class Statement:
    def __init__(self, outputs, rule, inputs, bindings, scope, where):
        self.outputs = outputs
        self.rule = rule
        self.inputs = inputs
        self.bindings = bindings
        self.scope = scope
        self.where = where


class Ninja:
    """The build statements of a Ninja build (build.ninja and the files it includes), as Ninja
    reads them: the rules, the variables and the escapes ($$, "$ ", $:, $ at a line's end)."""

    def __init__(self, build):
        self.build = build
        self.files = 0
        self.statements = []
        self.read(os.path.join(build, "build.ninja"), Scope())

    def fail(self, where, why):
        raise SetupError("%s: %s" % (where, why))

    def read(self, path, scope):
        self.files += 1
        if self.files > NINJA_FILES:
            self.fail(path, "more than %d Ninja files" % NINJA_FILES)
        if not os.path.isfile(path):
            self.fail(path, "no file to read")
        if os.path.getsize(path) > NINJA_SIZE:
            self.fail(path, "larger than %d bytes" % NINJA_SIZE)
        lines = self.join(path, read_lines(path))
        i = 0
        while i < len(lines):
            n, line = lines[i]
            i += 1
            where = "%s:%d" % (path, n)
            if not line.strip() or line.lstrip(" ").startswith("#"):
                continue
            if line.startswith(" "):
                self.fail(where, "an indented line outside a statement")
            bindings = []
            while i < len(lines) and lines[i][1].startswith(" "):
                if lines[i][1].strip() and not lines[i][1].lstrip(" ").startswith("#"):
                    bindings.append(self.binding("%s:%d" % (path, lines[i][0]), lines[i][1]))
                i += 1
            word = re.match(r"^[A-Za-z0-9_.-]*", line).group(0)
            rest = line[len(word):].lstrip(" ")
            if word == "rule":
                if not re.match(r"^[A-Za-z0-9_.-]+$", rest):
                    self.fail(where, "a rule of no name")
                scope.rules[rest] = dict(bindings)
            elif word == "build":
                self.statement(where, rest, bindings, scope)
            elif word in ("pool", "default"):
                pass
            elif word in ("include", "subninja"):
                name = os.path.join(self.build, self.expand(where, rest, scope.var))
                self.read(name, scope if word == "include" else Scope(scope))
            elif word and rest.startswith("="):
                scope.vars[word] = self.expand(where, rest[1:].lstrip(" "), scope.var)
            else:
                self.fail(where, "not a Ninja statement")

    def join(self, path, raw):
        """The lines with a $ at their end joined to the next, each with its first line's number."""
        out, cur, first = [], None, 0
        for n, line in enumerate(raw, 1):
            if line.endswith("\r"):
                line = line[:-1]
            if cur is None:
                cur, first = line, n
            else:
                cur += line.lstrip(" ")
            if (len(cur) - len(cur.rstrip("$"))) % 2 == 1:
                cur = cur[:-1]
                continue
            out.append((first, cur))
            cur = None
        if cur is not None:
            out.append((first, cur))
        return out

    def binding(self, where, line):
        m = re.match(r"^ +([A-Za-z0-9_.-]+) *= *(.*)$", line)
        if not m:
            self.fail(where, "not a variable of a statement")
        return m.group(1), m.group(2)

    def expand(self, where, raw, lookup, depth=0):
        if depth > NINJA_DEPTH:
            self.fail(where, "variables that refer to each other without end")
        out, i = [], 0
        while i < len(raw):
            j = raw.find("$", i)
            if j < 0:
                out.append(raw[i:])
                break
            out.append(raw[i:j])
            nxt = raw[j + 1:j + 2]
            if nxt in ("$", " ", ":"):
                out.append(nxt)
                i = j + 2
                continue
            if nxt == "{":
                end = raw.find("}", j)
                name = raw[j + 2:end] if end > 0 else ""
                i = end + 1
            else:
                name = re.match(r"^[A-Za-z0-9_-]*", raw[j + 1:]).group(0)
                i = j + 1 + len(name)
            if not re.match(r"^[A-Za-z0-9_.-]+$", name):
                self.fail(where, "a $ that is no escape and names no variable")
            out.append(lookup(name, depth + 1))
        return "".join(out)

    def paths(self, where, raw):
        """The words of a build line: paths and the separators :, |, || and |@."""
        out, cur, i = [], "", 0
        while i < len(raw):
            ch = raw[i]
            if ch == "$":
                cur += raw[i:i + 2]
                i += 2
                continue
            if ch in " :|":
                if cur:
                    out.append(("path", cur))
                    cur = ""
                if ch == ":":
                    out.append(("sep", ":"))
                elif ch == "|":
                    sep = raw[i:i + 2] if raw[i:i + 2] in ("||", "|@") else "|"
                    out.append(("sep", sep))
                    i += len(sep) - 1
            else:
                cur += ch
            i += 1
        if cur:
            out.append(("path", cur))
        return out

    def statement(self, where, rest, bindings, scope):
        words = self.paths(where, rest)
        seps = [w for k, w in words if k == "sep"]
        if ":" not in seps:
            self.fail(where, "a build statement without its colon")
        colon = words.index(("sep", ":"))
        if colon + 1 >= len(words) or words[colon + 1][0] != "path":
            self.fail(where, "a build statement without its rule")
        outputs, part = [], "out"
        for kind, w in words[:colon]:
            if kind == "path":
                outputs.append(self.expand(where, w, scope.var))
        rule = self.expand(where, words[colon + 1][1], scope.var)
        inputs, implicit = [], []
        for kind, w in words[colon + 2:]:
            if kind == "sep":
                part = w
            elif part == "out":
                inputs.append(self.expand(where, w, scope.var))
            else:
                implicit.append(self.expand(where, w, scope.var))
        env = {}
        for name, value in bindings:
            env[name] = self.expand(where, value, scope.var)
        if rule != "phony" and scope.rule(rule) is None:
            self.fail(where, "a build statement of the unknown rule %s" % rule)
        self.statements.append(Statement(outputs, rule, inputs, env, scope, where))

    def command(self, st):
        """The command that Ninja runs for the statement, its variables expanded."""
        rule = st.scope.rule(st.rule) or {}

        def lookup(name, depth):
            if name in ("in", "out"):
                return " ".join(shlex.quote(p) for p in (st.inputs if name == "in" else st.outputs))
            if name in st.bindings:
                return st.bindings[name]
            if name in rule:
                return self.expand(st.where, rule[name], lookup, depth)
            return st.scope.var(name)

        return lookup("command", 1)


def output_of(args):
    out = None
    for i, a in enumerate(args):
        if a == "-o" and i + 1 < len(args):
            out = args[i + 1]
        elif a.startswith("-o") and len(a) > 2:
            out = a[2:]
    return out


class Compile:
    """A compile that the Ninja build runs: its source, its object, the words before the
    compiler (a launcher), the words after it and the target that makes it."""

    def __init__(self, build, source, out, launcher, args, language, object_dir):
        self.dir = build
        self.file = os.path.realpath(os.path.join(build, source))
        self.out = os.path.realpath(os.path.join(build, out))
        self.launcher = launcher
        self.args = unwrap(args)
        self.language = language
        # CMake puts a target's objects into CMakeFiles/<target>.dir/ of the build folder of the
        # CMakeLists that declares it, and names that folder in the compile's OBJECT_DIR: the
        # target is read from there, whatever folders named like one lie above it.
        self.target = self.target_dir = self.binary_dir = None
        self.tests = False
        if object_dir:
            folder = os.path.normpath(os.path.join(build, object_dir))
            name = os.path.basename(folder)
            made = os.path.dirname(folder)
            if (name.endswith(".dir") and len(name) > 4 and os.path.basename(made) == "CMakeFiles"
                    and below(folder, build) and below(self.out, os.path.realpath(folder))):
                self.target = name[:-4]
                self.binary_dir = os.path.dirname(made)
                self.target_dir = os.path.realpath(folder)


def main(argv):
    sys.stdout.reconfigure(errors="backslashreplace")
    tree = os.path.join(os.path.dirname(os.path.realpath(__file__)), "..")
    if argv[:1] == ["-C"]:
        if len(argv) < 2:
            print("check_includes: -C needs a folder", file=sys.stderr)
            return 2
        tree, argv = argv[1], argv[2:]
    if len(argv) != 1:
        print("usage: check_includes.sh [-C <work tree>] <build folder>  (the build configured, "
              "e.g. cmake --preset ci, then check_includes.sh out/ci)", file=sys.stderr)
        return 2
    try:
        check = Check(os.path.realpath(tree), os.path.realpath(argv[0]))
        tracked = check.tracked()
        check.check_untracked()
        check.configured()
        check.compile_list()
        compiles = check.build_compiles()
        check.host_parts()
        layers = [check.layer_of(c) for c in compiles]
        compiled = sorted({os.path.relpath(c.file, check.tree) for c in compiles
                           if below(c.file, check.tree) and not below(c.file, check.build)})
        compiled += sorted(check.show(p) for p in check.written)
        check.check_text(tracked, compiled)
        check.check_presets(tracked)
        check.check_build(compiles, layers)
    except SetupError as e:
        print("check_includes: %s" % e, file=sys.stderr)
        return 2
    except Exception as e:
        # A fault of the check itself: one line that says where, never a traceback.
        here = [f.lineno for f in traceback.extract_tb(e.__traceback__)
                if os.path.basename(f.filename) == os.path.basename(__file__)]
        print("check_includes: cannot check: %s: %s (check_includes.py:%s)"
              % (type(e).__name__, e, here[-1] if here else "?"), file=sys.stderr)
        return 2
    if check.problems:
        print("\n".join(check.problems))
        print("check_includes: %d findings in %d C and C++ files, %d presets files and %d compiles"
              % (len(check.problems), check.texts, check.presets, check.compiles))
        return 1
    print("check_includes: %d C and C++ files include headers by name; %d of the build's %d "
          "compiles are the product's, each given only what its layer may see"
          % (check.texts, check.product, check.compiles))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
