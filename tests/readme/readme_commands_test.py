#!/usr/bin/env python3
"""Checks that the README's commands for one suite or one test work on a fresh clone.

  readme_commands_test.py README.md

CTest lists a test executable's cases only once the executable is built, and `scripts/run`
builds the runner alone: a `ctest -R` or a test executable run by hand finds nothing unless
its own line builds that executable first. So every shell line of the README that runs
`ctest -R PATTERN` in a build directory, or runs `DIR/tests/EXE`, must first build, in the
same directory, an executable of tests/CMakeLists.txt that holds the suite it names; and
that directory must be configured by a command of the README.
"""
import os
import re
import sys

FENCE = re.compile(r"^```(\S*)")
CONFIGURE = re.compile(r"cmake -S \. -B (\S+)")
BUILD = re.compile(r"cmake --build (\S+) --target (\S+)")
CTEST = re.compile(r"cd (\S+) && ctest -R '([^']*)'")
EXECUTABLE = re.compile(r"(?:^|&& )(build[\w-]*)/tests/(\w+) --gtest_filter='([^']*)'")


def shell_lines(text):
    """Yields (line number, line) of every ```sh block."""
    language = None
    for number, line in enumerate(text.split("\n"), 1):
        m = FENCE.match(line)
        if m:
            language = None if language is not None else m.group(1)
            continue
        if language == "sh":
            yield number, line


def executables(root):
    """Test executable -> its source directory under tests/."""
    text = open(os.path.join(root, "tests", "CMakeLists.txt"), encoding="utf-8").read()
    return dict(re.findall(r"lyra_test\((\w+) DIR (\w+)", text))


def suite_of(pattern):
    """The suite a pattern names: '^RunnerReadme\\.' and 'RunnerReadme.*' name RunnerReadme."""
    return re.sub(r"\\\.|\.\*|[\^$]", " ", pattern).split()[0]


def holds(root, executable, directory, suite):
    if suite.startswith("Lua_"):
        return executable == "scripting_tests" and os.path.isfile(
            os.path.join(root, "tests", "scripting", "lua", suite[4:] + ".lua"))
    folder = os.path.join(root, "tests", directory)
    declaration = re.compile(r"\bTEST(?:_F|_P)?\(\s*" + re.escape(suite) + r"\s*,")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".cpp") and declaration.search(open(os.path.join(folder, name), encoding="utf-8").read()):
            return True
    return False


def main():
    readme = sys.argv[1]
    root = os.path.dirname(os.path.abspath(readme))
    known = executables(root)
    lines = list(shell_lines(open(readme, encoding="utf-8").read()))
    configured = {d for _, line in lines for d in CONFIGURE.findall(line)}
    failures = []
    checked = 0
    for number, line in lines:
        runs = [(m.group(1), m.group(2), m.start()) for m in CTEST.finditer(line)]
        runs += [(m.group(1), m.group(3), m.start()) for m in EXECUTABLE.finditer(line)]
        for directory, pattern, at in runs:
            checked += 1
            suite = suite_of(pattern)
            built = [(m.group(1), m.group(2)) for m in BUILD.finditer(line[:at])]
            where = f"README.md:{number}: {suite} in {directory}"
            if directory not in configured:
                failures.append(f"{where}: no README command configures {directory}")
            good = [t for d, t in built if d == directory and t in known and holds(root, t, known[t], suite)]
            if not good:
                failures.append(f"{where}: the line does not first build the executable that holds it "
                                f"(builds {built or 'nothing'})")
    if checked == 0:
        failures.append("the README names no command that runs one suite or one test")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
