#!/usr/bin/env python3
"""Fails when two sources of one target declare the same file-local name or macro.

Every target is compiled as a unity build: its sources are joined into batches, each one
translation unit. Names in anonymous namespaces and file-static names of different files then
share one scope. A second definition with the same signature is a compile error, but one with
a different signature silently becomes an overload, and a call in the later file may pick the
earlier file's function. This check catches both before the compiler does, whichever batch the
files fall into (batches shift as files are added): rename one of the two (a name unique to
the file, or a named detail namespace).

usage: unity_check.py [--stamp FILE] TARGET SOURCE...
"""
import re
import sys

TOKEN = re.compile(r"[A-Za-z_]\w*|\d[\w.']*|::|->|\.\.\.|\S")
KEYWORDS = {
    "alignas", "auto", "bool", "char", "class", "const", "constexpr", "decltype", "double",
    "enum", "explicit", "extern", "float", "friend", "inline", "int", "long", "mutable",
    "namespace", "noexcept", "operator", "override", "private", "protected", "public",
    "return", "short", "signed", "sizeof", "static", "static_assert", "struct", "template",
    "thread_local", "typedef", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "final", "std", "size_t", "const_cast", "static_cast", "reinterpret_cast",
    "dynamic_cast", "new", "delete", "true", "false", "nullptr", "this", "default",
}


def strip(text):
    """Source without comments, literals or preprocessor lines (line structure kept)."""
    text = re.sub(r"\\\n", " ", text)
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if c == "\n":
            at_line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # digit separator
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
        else:
            out.append(c)
            i += 1
    return "".join(out)


def without_template_head(words):
    if not words or words[0] != "template":
        return words
    depth = 0
    for i, t in enumerate(words):
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
        elif t == ">>":
            depth -= 2
        if i > 0 and depth <= 0:
            return words[i + 1:]
    return []


def declared_name(stmt):
    """The name a namespace-scope declaration introduces, or None."""
    if not stmt:
        return None
    words = list(stmt)
    # Type aliases may be declared twice in one scope when they name the same type (and
    # fail to compile when they do not), so they never clash silently.
    if words[0] in ("using", "namespace", "static_assert", "typedef"):
        return None
    words = without_template_head(words)
    for k, t in enumerate(words):
        if t in ("class", "struct", "union", "enum"):
            rest = words[k + 1:]
            if rest and rest[0] in ("class", "struct"):
                rest = rest[1:]
            if rest and re.match(r"[A-Za-z_]\w*$", rest[0]) and rest[0] not in KEYWORDS:
                # `struct X* f(...)`: an elaborated type, the name is the function's.
                if len(rest) > 1 and rest[1] in ("*", "&"):
                    break
                return rest[0]
            return None
    depth = 0
    prev = None
    for t in words:
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
        elif t == ">>":
            depth -= 2
        elif depth <= 0 and t in ("(", "=", "[", ";", "{", ":"):
            if prev and re.match(r"[A-Za-z_]\w*$", prev) and prev not in KEYWORDS:
                return prev
            return None
        if t == "operator":
            return None
        prev = t
    if prev and re.match(r"[A-Za-z_]\w*$", prev) and prev not in KEYWORDS:
        return prev
    return None


def file_local_names(path):
    """{name: line} of names in anonymous namespaces and of file-static names."""
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    text = strip(raw)
    names = {}
    # A macro a source defines and does not undefine reaches every later file of its batch.
    lines = raw.split("\n")
    undefined = set(re.findall(r"^\s*#\s*undef\s+(\w+)", raw, re.M))
    for number, source_line in enumerate(lines, 1):
        m = re.match(r"\s*#\s*define\s+(\w+)", source_line)
        if m and m.group(1) not in undefined:
            names.setdefault("#define " + m.group(1), number)
    # Scope stack: 'anon', 'ns' (named namespace or extern "C" block) or 'other'.
    stack = []
    stmt = []
    stmt_line = 1
    line = 1
    pending = None  # what the next '{' opens

    def at_namespace_scope():
        return all(s != "other" for s in stack)

    pos = 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", pos, m.start())
        pos = m.start()
        t = m.group(0)
        if not at_namespace_scope():
            if t == "{":
                stack.append("other")
            elif t == "}":
                stack.pop()
                if at_namespace_scope():
                    stmt = ["}"]  # the end of a body; a `;` or declarators may follow
            continue
        if t == "{":
            head = [s for s in stmt if s != "}"]
            if head[:1] == ["namespace"]:
                named = any(re.match(r"[A-Za-z_]\w*$", s) for s in head[1:])
                stack.append("ns" if named else "anon")
            elif head[:1] == ["extern"] and len(head) <= 2:
                stack.append("ns")
            else:
                record(names, head + ["{"], stack, path, stmt_line)
                stack.append("other")
            stmt = []
            continue
        if t == "}":
            if stack:
                stack.pop()
            stmt = []
            continue
        if t == ";":
            head = [s for s in stmt if s != "}"]
            if stmt[:1] != ["}"]:
                record(names, head + [";"], stack, path, stmt_line)
            stmt = []
            continue
        if not stmt or stmt == ["}"]:
            stmt_line = line
        stmt.append(t)
    return names


def record(names, stmt, stack, path, line):
    specifiers = []
    for t in without_template_head(stmt):
        if t not in ("static", "inline", "constexpr", "const", "thread_local"):
            break
        specifiers.append(t)
    local = "anon" in stack or "static" in specifiers
    if not local:
        return
    name = declared_name(stmt)
    # Macro invocations (TEST(...), LYRA_...(...)) declare nothing of their own name.
    if name is None or re.match(r"[A-Z0-9_]+$", name):
        return
    names.setdefault(name, line)


def main(argv):
    stamp = None
    if len(argv) > 1 and argv[1] == "--stamp":
        stamp = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    target, sources = argv[1], [s for s in argv[2:] if s.endswith((".cpp", ".cc", ".c", ".cxx"))]
    owners = {}
    for src in sources:
        for name, line in file_local_names(src).items():
            owners.setdefault(name, []).append((src, line))
    clashes = {n: o for n, o in owners.items() if len(o) > 1}
    if clashes:
        print(f"unity_check: {target}: file-local names declared in more than one source; in a "
              "unity build they share one scope (rename them apart):", file=sys.stderr)
        for name in sorted(clashes):
            for src, line in clashes[name]:
                print(f"{src}:{line}: error: file-local name '{name}' also declared in another "
                      "source of this target", file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
