#!/usr/bin/env python3
# The layer check: nothing of the product reaches past its layer (docs/ARCHITECTURE.md, Rules;
# the map is tools/layers.txt).
#
#   check_includes.sh --text [<work tree>]   before the build: the text rule
#   check_includes.sh <build folder>          after a build: what each compile read
#
# After the build it reads what the compilers actually read: Ninja's deps log (ninja -t deps,
# filled from the depfile of every C and C++ compile) for every object that the product's
# programs and libraries (the map's "product" line) link, found by walking Ninja's graph (a
# program made by a command of its own that has run is a finding). It holds the tree and the
# build folder by their real paths; a path spelt below the names CMake recorded for them
# (CMAKE_HOME_DIRECTORY, CMAKE_CACHEFILE_DIR: a checkout reached through a link, as "cd" keeps
# it) is taken below the real ones, so that a link inside the trees still shows. Each object must
# come from a C or C++ compile with a valid entry in the log; its layer is that of its source,
# and every header in its entry, and every other file its edge takes (a precompiled header),
# must be a tracked regular file of the source tree, reached through no link, that the layer may
# see, a header of a library the layer uses (the folders pkg-config names), a file of the
# compiler's own (its search folders, clang's resource folder), a translator's output (for gen)
# or a forwarding header of the build tree (the whole file, at most 64 KiB, one include of an
# absolute path and line comments), whose target must be read and is judged itself. Whatever
# else a product link takes must be a library of the system's library folders. No symbolic link
# other than one to a file lies in the trees, other builds' folders in them included (the log
# keeps a path with ".." but not the link it passed).
# Before the build, the text rule: every include of a tracked C or C++ file
# (tools/c_cxx_extensions.txt), its lines read as the preprocessor splits them, names its file:
# a quoted include names no folder, an angled one no parent folder and no absolute path, and no
# include is made by a macro; no tracked file is a symbolic link.
# It cannot see: a compiler wrapper or launcher that rewrites the depfile, or flags that leave
# headers out of it or send it elsewhere, so that Ninja reads one written beforehand (with gcc a
# depfile without the compiler's own stdc-predef.h is refused, with clang nothing shows it);
# files the compiler only tests for (__has_include) or the assembler reads (.incbin); a command
# of the build that changes files other than its outputs (an object rewritten before the link
# with its time kept, a link removed after the compiles); code of another part declared by hand;
# what a link command takes beyond its inputs in Ninja's graph (an object named in linker
# flags); what other configurations compile; what lies outside the trees beyond the folder it is
# in.
# Ends with 1 and one line per finding, 0 when clean, 2 (with one line) when it cannot check
# (also when Ninja warns that it could not read a log whole).
import os
import re
import stat
import subprocess
import sys
import tempfile

TRANSLATOR = "bwk2_translate"
COMPILE = re.compile(r"^(C|CXX)_COMPILER__")
LINK = re.compile(r"^(C|CXX)_(STATIC_LIBRARY|SHARED_LIBRARY|SHARED_MODULE|EXECUTABLE)_LINKER__")
BACKEND = "@imgui-backend"
FORWARD = re.compile(r'^#include "(/[^"]+)"$')
BUILD_FILE_LIMIT = 65536


class CannotCheck(Exception):
    pass


def below(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def run(args, what, quiet=False):
    """A program's output; with quiet, a word on its error output (ninja's warning that it
    could not read a log whole) fails it too."""
    try:
        out = subprocess.run(args, capture_output=True)
    except OSError as e:
        raise CannotCheck("cannot run %s: %s" % (args[0], e.strerror))
    err = out.stderr.decode("utf-8", "replace").strip().splitlines()
    if out.returncode != 0 or (quiet and err):
        raise CannotCheck("%s failed: %s" % (what, err[-1] if err else "status %d" % out.returncode))
    return out.stdout.decode("utf-8", "surrogateescape")


def tracked_files(tree):
    """{path: mode} of the files git tracks in the tree."""
    files = {}
    git = ["git", "-c", "safe.directory=" + tree, "-C", tree]  # also for a tree of another owner
    for rec in run(git + ["ls-files", "-s", "-z"], "git ls-files").split("\0"):
        if rec:
            head, path = rec.split("\t", 1)
            files[path] = head.split(" ")[0]
    if not files:
        raise CannotCheck("%s tracks no file" % tree)
    return files


# --- The layer map ---------------------------------------------------------------------------


def read_map(tree):
    """({folder: (sees, passes)} in the map's order, [product roots])."""
    path = os.path.join(tree, "tools", "layers.txt")
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeError) as e:
        raise CannotCheck("cannot read %s (%s)" % (path, e))
    layers, roots = {}, []
    for n, line in enumerate(lines, 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "product":
            roots += words[1:]
            continue
        folder, sees = words[0], words[1:]
        passes = sees[sees.index("passes") + 1:] if "passes" in sees else []
        sees = sees[:sees.index("passes")] if "passes" in sees else sees
        wrong = [w for w in sees if w.startswith("src/") and w not in layers]
        if folder in layers or not re.match(r"^(@?[a-z0-9_-]+|src/[a-z0-9_]+)$", folder) or wrong:
            raise CannotCheck("%s:%d: %s  (not \"<folder> <what it sees>... [passes <header>...]\" "
                              "of a new folder, naming only parts listed before it)" % (path, n, line))
        layers[folder] = (sees, passes)
    if not roots:
        raise CannotCheck("%s names no product (a line \"product <target>...\")" % path)
    return layers, roots


def allowance(layers, layer):
    """(folders, single files, libraries) that a layer's compiles may read of."""
    sees, _ = layers[layer]
    folders, files, libs = ([] if layer.startswith("@") else [layer]), set(), set()
    for item in sees:
        if item.startswith("@"):
            libs.add(item[1:])
        elif "." in os.path.basename(item):
            files.add(item)
        else:
            folders.append(item)
            files.update(layers.get(item, ([], []))[1])
    return folders, files, libs


# --- The text rule ---------------------------------------------------------------------------


def logical_text(data):
    """The text as the preprocessor reads it before it splits tokens: a byte-order mark dropped,
    \\r\\n and a lone \\r as line ends, trigraphs of # and \\, and backslash-newline spliced;
    with, for each physical line, the offset where it starts."""
    text = data.decode("utf-8", "surrogateescape")
    text = text[1:] if text.startswith("\ufeff") else text
    text = text.replace("\r\n", "\n").replace("\r", "\n").replace("??=", "#").replace("??/", "\\")
    out, starts = [], []
    size = 0
    for phys in text.split("\n"):
        starts.append(size)
        m = re.search(r"\\[ \t\v\f]*$", phys)
        piece = phys[:m.start()] if m else phys + "\n"
        out.append(piece)
        size += len(piece)
    return "".join(out), starts


def directives(data):
    """(line, operand) of every include, include_next and import: after # or %: that begins a
    line (comments count as a space), and the module imports of a header."""
    t, starts = logical_text(data)
    i, start, n = 0, True, len(t)

    def skip(i):  # spaces and comments within a line
        while i < n:
            if t[i] in " \t\v\f":
                i += 1
            elif t.startswith("/*", i):
                j = t.find("*/", i + 2)
                i = n if j < 0 else j + 2
            elif t.startswith("//", i):
                j = t.find("\n", i)
                i = n if j < 0 else j
            else:
                break
        return i

    def line_of(i):
        lo, hi = 0, len(starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            lo, hi = (mid, hi) if starts[mid] <= i else (lo, mid - 1)
        return lo + 1

    found = []
    while i < n:
        i = skip(i)
        if i >= n:
            break
        c = t[i]
        if c == "\n":
            start = True
            i += 1
            continue
        at = i
        word = re.match(r"[A-Za-z_][A-Za-z0-9_]*", t[i:i + 64])
        if start and (c == "#" or t.startswith("%:", i)):
            i = skip(i + (1 if c == "#" else 2))
            word = re.match(r"[A-Za-z_][A-Za-z0-9_]*", t[i:i + 64])
            if word and word.group(0) in ("include", "include_next", "import"):
                i = skip(i + len(word.group(0)))
                end = t.find("\n", i)
                found.append((line_of(at), t[i:n if end < 0 else end]))
                i = n if end < 0 else end
            start = False
            continue
        if start and word and word.group(0) in ("import", "export"):
            j = skip(i + len(word.group(0)))
            if word.group(0) == "export" and t.startswith("import", j):
                j = skip(j + 6)
            if word.group(0) == "import" or j > i + 6:
                if j < n and t[j] in "<\"":
                    end = t.find("\n", j)
                    found.append((line_of(at), t[j:n if end < 0 else end]))
        start = False
        if word:
            i += len(word.group(0))
            raw = re.search(r"(^|[^A-Za-z0-9_])(u8|u|U|L)?R$", t[max(0, at - 1):i])
            if t.startswith('"', i) and raw:
                m = re.match(r'"([^ ()\\\n]{0,16})\(', t[i:i + 20])
                if m:
                    j = t.find(")" + m.group(1) + '"', i)
                    i = n if j < 0 else j + len(m.group(1)) + 2
        elif c.isdigit() or (c == "." and t[i + 1:i + 2].isdigit()):
            m = re.match(r"\.?[0-9]([eEpP][+-]|'[A-Za-z0-9_]|[A-Za-z0-9_.])*", t[i:])
            i += len(m.group(0))
        elif c in "\"'":
            j = i + 1
            while j < n and t[j] not in (c, "\n"):
                j += 2 if t[j] == "\\" else 1
            i = j + 1
        else:
            i += 1
    return found


def include_fault(operand):
    quoted = re.match(r'^"([^"\n]*)"', operand)
    angled = re.match(r"^<([^>\n]*)>", operand)
    if quoted and quoted.group(1) and "/" not in quoted.group(1):
        return None
    if quoted:
        return "include it by name: the build gives each target the folders it may include from"
    if angled and angled.group(1) and not angled.group(1).startswith("/") \
            and ".." not in angled.group(1).split("/"):
        return None
    if angled:
        return "a library header by its name below the library's folder, no parent, no absolute path"
    return "names no file in quotes or angle brackets: write the header's name"


def check_text(tree):
    here = os.path.dirname(os.path.realpath(__file__))
    with open(os.path.join(here, "c_cxx_extensions.txt"), encoding="utf-8") as f:
        extensions = {l.strip() for l in f if l.strip() and not l.startswith("#")}
    findings, read = [], 0
    for path, mode in sorted(tracked_files(tree).items()):
        if mode == "120000":
            findings.append("%s: a symbolic link  (commit the file itself in its own folder)" % path)
            continue
        if "." not in os.path.basename(path) or path.rsplit(".", 1)[1] not in extensions:
            continue
        full = os.path.join(tree, path)
        if not os.path.isfile(full) or os.path.islink(full):
            findings.append("%s: in the work tree not the regular file git tracks" % path)
            continue
        with open(full, "rb") as f:
            data = f.read()
        read += 1
        for line, operand in directives(data):
            fault = include_fault(operand)
            if fault:
                findings.append("%s:%d: include %s  (%s)" % (path, line, operand.strip(), fault))
    return findings, "%d C and C++ files include their headers by name" % read


# --- The build -------------------------------------------------------------------------------


class Build:
    def __init__(self, build):
        self.build = os.path.realpath(build)
        if not os.path.isfile(os.path.join(self.build, "build.ninja")):
            raise CannotCheck("%s has no build.ninja: configure a Ninja build first" % build)
        if not os.path.isfile(os.path.join(self.build, ".ninja_deps")):
            raise CannotCheck("%s has no deps log (.ninja_deps): build it first" % build)
        self.cache, self.spelt = {}, {}
        try:
            with open(os.path.join(self.build, "CMakeCache.txt"), encoding="utf-8",
                      errors="surrogateescape") as f:
                for line in f:
                    m = re.match(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", line.rstrip("\n"))
                    if m:
                        self.cache[m.group(1)] = m.group(2)
        except OSError as e:
            raise CannotCheck("cannot read %s/CMakeCache.txt (%s)" % (build, e.strerror))
        if "CMAKE_HOME_DIRECTORY" not in self.cache:
            raise CannotCheck("%s/CMakeCache.txt names no source tree" % build)
        self.tree = os.path.realpath(self.cache["CMAKE_HOME_DIRECTORY"])
        # The spellings of the two folders that CMake and the compilers may have recorded: the
        # paths CMake was given (through a link that leads to the checkout, as "cd" keeps it) and
        # the real ones. A path below one is held below the real folder, so that a symbolic link
        # inside the trees still shows; one that lies inside the trees is no spelling of them.
        self.spellings = []
        for given, real in ((self.cache["CMAKE_HOME_DIRECTORY"], self.tree),
                            (self.cache.get("CMAKE_CACHEFILE_DIR", self.build), self.build),
                            (build, self.build)):
            given = os.path.normpath(os.path.abspath(given))
            if os.path.realpath(given) == real and not (
                    given != real and (below(given, self.tree) or below(given, self.build))):
                self.spellings.append((given, real))
        self.spellings.sort(key=lambda s: -len(s[0]))
        self.rules = {}
        for line in self.ninja("-t", "targets", "all").splitlines():
            path, _, rule = line.rpartition(": ")
            self.rules[self.abs(path)] = rule
        self.edges = {}

    def ninja(self, *args):
        # -n: a dry run, so that reading the logs never writes them.
        return run(["ninja", "-n", "-C", self.build] + list(args), "ninja " + " ".join(args[:2]),
                   quiet=True)

    def real(self, path):
        """An absolute path with a spelling of the tree or the build folder as the real one."""
        path = os.path.normpath(path)
        for given, real in self.spellings:
            if below(path, given):
                return real + path[len(given):]
        return path

    def abs(self, path):
        """A node's path as the check holds it; Ninja knows it by the spelling it was read in."""
        full = self.real(os.path.join(self.build, path))
        self.spelt.setdefault(full, path)
        return full

    def show(self, path):
        return os.path.relpath(path, self.tree) if below(path, self.tree) else path

    def query(self, paths):
        """Fills self.edges: {output: (rule, explicit inputs, implicit inputs)}."""
        paths = [p for p in paths if p not in self.edges]
        for k in range(0, len(paths), 400):
            node, section = None, None
            spelt = [self.spelt[p] for p in paths[k:k + 400]]
            for line in self.ninja("-t", "query", *spelt).splitlines():
                if not line.startswith(" "):
                    node = self.abs(line[:-1])
                    self.edges[node] = ("", [], [])
                elif line.startswith("  input: "):
                    section = "input"
                    self.edges[node] = (line[9:], [], [])
                elif line.startswith("  ") and not line.startswith("    "):
                    section = None
                elif section == "input" and not line.startswith("    || "):
                    implicit = line.startswith("    | ")
                    self.edges[node][2 if implicit else 1].append(self.abs(line[6 if implicit else 4:]))

    def product(self, roots):
        """(objects, findings, roots found): every object the roots' link edges take."""
        todo = [self.abs(r) for r in roots if self.abs(r) in self.rules]
        found, objects, findings, seen, top = [], set(), [], set(), set(todo)
        while todo:
            self.query(todo)
            step, todo = todo, []
            for node in step:
                rule, explicit, implicit = self.edges[node]
                if rule == "phony":
                    todo += [p for p in explicit if p not in seen and self.rules.get(p)]
                    seen.update(explicit)
                    top.update(explicit if node in top else [])
                elif LINK.match(rule):
                    found += [os.path.basename(node)] if node in top else []
                    for p in explicit + implicit:
                        if p in seen:
                            continue
                        seen.add(p)
                        why = self.link_input(p)
                        if why == "link":
                            todo.append(p)
                        elif why == "object":
                            objects.add(p)
                        elif why:
                            findings.append("%s: links %s  (%s)" % (self.show(node), self.show(p), why))
                elif node in self.ran():  # a program made by a command of its own (a target
                    # that only says why this build does not make the program never ran)
                    findings.append("%s: made by %s, not by a link whose objects the deps log "
                                    "records" % (self.show(node), rule))
        return objects, findings, found

    def ran(self):
        """The outputs of the commands that Ninja's build log (.ninja_log) holds."""
        if not hasattr(self, "_ran"):
            try:
                with open(os.path.join(self.build, ".ninja_log"), encoding="utf-8",
                          errors="surrogateescape") as f:
                    self._ran = {self.abs(l.split("\t")[3]) for l in f if l.count("\t") >= 4}
            except OSError as e:
                raise CannotCheck("cannot read the build log .ninja_log (%s)" % e.strerror)
        return self._ran

    def link_input(self, p):
        rule = self.rules.get(p)
        if rule and LINK.match(rule) or rule == "phony":
            return "link"
        if rule and COMPILE.match(rule):
            return "object"
        if rule:
            return "made by %s, not by a compile whose headers the deps log records" % rule
        if below(p, self.build) or below(p, self.tree):
            return "a file no compile of this build makes"
        if not any(below(os.path.realpath(p), d) for d in self.library_folders()):
            return "a library outside the system's library folders"
        return None

    def library_folders(self):
        if not hasattr(self, "_libs"):
            out = run([self.cache.get("CMAKE_CXX_COMPILER", "c++"), "-print-search-dirs"],
                      "the compiler's -print-search-dirs")
            line = [l for l in out.splitlines() if l.startswith("libraries: =")]
            self._libs = [os.path.realpath(d) for d in (line[0][12:].split(":") if line else []) if d]
        return self._libs

    def compiler_facts(self, language):
        """(search folders, files every compile reads) of the compiler of a language."""
        cc = self.cache.get("CMAKE_%s_COMPILER" % language)
        if not cc:
            raise CannotCheck("CMakeCache.txt names no CMAKE_%s_COMPILER" % language)
        x = "c++" if language == "CXX" else "c"
        err = subprocess.run([cc, "-x" + x, "-E", "-v", "/dev/null"], capture_output=True,
                             text=True, errors="replace").stderr
        m = re.search(r"#include <\.\.\.> search starts here:\n(.*?)\nEnd of search list", err, re.S)
        if not m:
            raise CannotCheck("%s does not list its include folders (-E -v)" % cc)
        folders = [os.path.realpath(l.strip()) for l in m.group(1).splitlines()]
        # clang's own files (a sanitizer's ignore list, read with every compile of the sanitizer)
        resource = subprocess.run([cc, "-print-resource-dir"], capture_output=True, text=True)
        if resource.returncode == 0 and resource.stdout.strip().startswith("/"):
            folders.append(os.path.realpath(resource.stdout.strip()))
        with tempfile.TemporaryDirectory() as tmp:
            depfile = os.path.join(tmp, "empty.d")
            subprocess.run([cc, "-x" + x, "-E", "-MD", "-MF", depfile, "-o", "/dev/null",
                            "/dev/null"], capture_output=True)
            try:
                with open(depfile, encoding="utf-8", errors="replace") as f:
                    read = set(f.read().replace("\\\n", " ").split(":", 1)[1].split())
            except (OSError, IndexError):
                raise CannotCheck("%s writes no depfile for an empty source (-MD -MF)" % cc)
        read -= {"/dev/null"}
        return folders, {os.path.normpath(p) for p in read}

    def deps(self):
        entries, obj = {}, None
        for line in self.ninja("-t", "deps").splitlines():
            if line.startswith("    ") and obj:
                entries[obj][1].append(self.abs(line.strip()))
            elif line.strip():
                m = re.match(r"^(.*): #deps \d+, deps mtime \d+ \((\w+)\)$", line)
                obj = self.abs(m.group(1)) if m else None
                if obj:
                    entries[obj] = (m.group(2), [])
        return entries


def library_includes(name):
    out = run(["pkg-config", "--cflags-only-I", name], "pkg-config --cflags-only-I " + name)
    return [os.path.realpath(w[2:]) for w in out.split() if w.startswith("-I")]


def build_file_lines(path):
    """The lines of a small file of the build tree as the preprocessor splits them (None for one
    it cannot read or larger than a header that only includes: then it is no such header)."""
    try:
        with open(path, "rb") as f:
            data = f.read(BUILD_FILE_LIMIT + 1)
    except OSError:
        return None
    if len(data) > BUILD_FILE_LIMIT:
        return None
    lines = logical_text(data)[0].split("\n")
    while lines and not lines[-1]:  # the end of the last line
        lines.pop()
    return lines


def links_in(tree, build):
    """A finding for each symbolic link in the trees other than one to a file (a path that is
    one is judged where it is read): Ninja records a path with ".." without the link it passed
    through (a/link/../x.h as a/x.h, when the compiler read the x.h beside the link's target)."""
    def fail(e):
        # A folder removed while the walk went on (a configuration's scratch folder of another
        # build) holds no link now.
        if not isinstance(e, FileNotFoundError):
            raise CannotCheck("cannot read %s (%s)" % (e.filename, e.strerror))
    findings = []
    for top in [tree] + ([] if below(build, tree) else [build]):
        for folder, dirs, files in os.walk(top, onerror=fail):
            # Every folder but git's: other builds too (out/asan beside out/ci), whose folders a
            # compile of this build can pass through as well as any other.
            dirs[:] = [d for d in dirs if d != ".git"]
            findings += ["%s: a symbolic link in the trees  (a path through it and \"..\" reads "
                         "another file than the deps log names)" % os.path.relpath(p, tree)
                         for p in (os.path.join(folder, n) for n in dirs + files)
                         if os.path.islink(p) and not os.path.isfile(p)]
    return findings


def check_build(folder):
    b = Build(folder)
    layers, roots = read_map(b.tree)
    tracked = tracked_files(b.tree)
    objects, findings, found = b.product(roots)
    findings += links_in(b.tree, b.build)
    if not objects:
        raise CannotCheck("%s builds no object of the product (%s of tools/layers.txt)"
                          % (folder, " ".join(roots)))
    libs = {lib: library_includes(lib) for layer in layers for lib in allowance(layers, layer)[2]}
    b.query(sorted(objects))
    sources = {o: b.edges[o][1] for o in objects}
    made = sorted({s for ss in sources.values() for s in ss if below(s, b.build) and s in b.rules})
    b.query(made)
    # The translator is the program of the target bwk2_translate (a phony of that name
    # names it, unless the program lies at the top of the build folder).
    translator = b.abs(TRANSLATOR)
    if b.rules.get(translator) == "phony":
        b.query([translator])
        translator = (b.edges[translator][1] or [None])[0]
    translated = {s for s in made
                  if b.edges[s][0] == "CUSTOM_COMMAND" and translator in b.edges[s][1]}
    backend = os.path.realpath(b.cache.get("IMGUI_SDLRENDERER_SOURCE", "/nonexistent"))
    facts, log = {}, b.deps()
    names = {"@imgui-backend": "Dear ImGui's renderer backend"}

    def layer_of(source):
        if below(source, b.build):
            return ("gen" if source in translated else None,
                    "a source of the build tree the translator did not write")
        if below(source, b.tree):
            rel = os.path.relpath(source, b.tree)
            if tracked.get(rel) not in ("100644", "100755") or os.path.realpath(source) != source:
                return None, "not a regular file that git tracks"
            layer = max((l for l in layers if below(rel, l)), key=len, default=None)
            return layer, "a source of %s, which is no layer of the product" % rel.split("/")[0]
        if os.path.realpath(source) == backend:
            return BACKEND, ""
        return None, "a source from outside the tree other than Dear ImGui's renderer backend"

    def fault(layer, language, dep, read):
        real = os.path.realpath(dep)
        inside = any(below(p, t) for p in (dep, real) for t in (b.tree, b.build))
        if inside and real != dep:
            return "reached through a symbolic link"
        folders, files, used = allowance(layers, layer)
        if below(dep, b.build):
            if dep in translated:
                return None if layer == "gen" else "a translator's output, which only gen may read"
            target = forwarded(dep)
            if target is None:
                return ("a file of the build tree that is neither a translator's output nor a "
                        "forwarding header")
            if target not in read:
                return "forwards to %s, which the compile did not read" % b.show(target)
            return None
        if below(dep, b.tree):
            rel = os.path.relpath(dep, b.tree)
            if tracked.get(rel) not in ("100644", "100755") or not stat.S_ISREG(os.lstat(dep).st_mode):
                return "not a regular file that git tracks"
            if rel in files or any(below(rel, f) for f in folders):
                return None
            return "not one that %s may see" % names.get(layer, layer + "/")
        for lib, inc in libs.items():
            if any(below(real, d) for d in inc) and lib not in used:
                return "a header of @%s, which %s does not use" % (lib, names.get(layer, layer + "/"))
            if any(below(real, d) for d in inc):
                return None
        if any(below(real, d) for d in facts[language][0]):
            return None
        return "a header neither of the tree, of a library nor of the compiler"

    def forwarded(path):
        """The header a forwarding header of the build tree includes: the whole file, as the
        preprocessor splits its lines, is one include of an absolute path and line comments."""
        lines = build_file_lines(path)
        lines = [l for l in lines or [] if not l.startswith("//")]
        m = FORWARD.match(lines[0]) if len(lines) == 1 else None
        return b.real(m.group(1)) if m else None

    for obj in sorted(objects):
        where = b.show(obj)
        language = COMPILE.match(b.rules[obj]).group(1)
        if language not in facts:
            facts[language] = b.compiler_facts(language)
        state, read = log.get(obj, ("", []))
        if state != "VALID" or not read:
            why = "it is %s: build again" % state if state not in ("", "VALID") else \
                "not built by a compile that records its headers"
            findings.append("%s: no valid entry in the deps log  (%s)" % (where, why))
            continue
        if len(sources[obj]) != 1 or sources[obj][0] not in read:
            findings.append("%s: its deps log entry does not hold its edge's source %s" % (
                where, " ".join(map(b.show, sources[obj]))))
            continue
        source = sources[obj][0]
        layer, why = layer_of(source)
        if layer is None or layer not in layers:
            findings.append("%s: %s  (%s)" % (where, b.show(source), why))
            continue
        missing = facts[language][1] - set(read)
        if missing:
            findings.append("%s: %s: its depfile leaves out %s, which every compile reads  (a "
                            "depfile without system headers hides what it read)" % (
                                where, b.show(source), " ".join(sorted(missing))))
        # What the edge takes besides its source (a precompiled header, which gcc's depfile
        # stands for alone) is read as well.
        readset = set(read)
        taken = [d for d in b.edges[obj][2] if d not in readset]
        for dep in [d for d in read if d != source] + taken:
            why = fault(layer, language, dep, readset)
            if why:
                findings.append("%s: %s: reads %s  (%s)" % (where, b.show(source), b.show(dep), why))
    return findings, "%d objects of %s read only what their layers may see" % (
        len(objects), ", ".join(found))


def main(argv):
    try:
        if argv[:1] == ["--text"] and len(argv) <= 2:
            tree = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(__file__), "..")
            findings, summary = check_text(os.path.realpath(tree))
        elif len(argv) == 1 and not argv[0].startswith("-"):
            findings, summary = check_build(argv[0])
        else:
            raise CannotCheck("usage: check_includes.sh --text [<work tree>] | <build folder>")
        for line in findings:
            print(line)
        print("check_includes: %s" % ("%d findings" % len(findings) if findings else summary))
        return 1 if findings else 0
    except CannotCheck as e:
        print("check_includes: %s" % e, file=sys.stderr)
    except Exception as e:  # a fault of the check itself: one line, never a pass
        print("check_includes: internal error: %s: %s" % (type(e).__name__, e), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
