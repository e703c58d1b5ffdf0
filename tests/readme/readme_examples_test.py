#!/usr/bin/env python3
"""Runs the README's examples, so that an example a newcomer copies cannot rot.

  readme_examples_test.py README.md RUNNER

Every fenced block of the README that is a bundle file or an input script says so in its info
string, and the test takes them from there:

  ```lua bundle=NAME file=PATH [copy=SOURCE:PATH ...]   one file of bundle NAME; copy= names
                                                         files of the repository it also holds
  ```input bundle=NAME                                   an input script played into bundle NAME
  ```text output bundle=NAME                             lines that run prints, in this order (the
                                                         runs of its input scripts, or its run
                                                         alone when it has none)

Each bundle is written into a scratch directory and played headless by the runner (sounds go
to OpenAL Soft's null back-end), once on its own and once per input script. A run passes when
the runner ends with status 0 and logs no Lua error, engine assertion, invalid native object
or missing file. A Lua block or a block without a language that carries no mark fails the
test: every example of a bundle or an input script is run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(.*)$")
# What a run must not log: each is a fault of the example, not of the engine.
# (The start-up functions other than launch are optional: one left out prints nothing.)
FAULTS = ("Lua error", "Assert failed", "Invalid Native Object", "whose object is gone", "the call is refused",
          "file not found", "error running function")
FRAMES_AFTER_INPUT = 30
FRAMES_ALONE = 90


def blocks(text):
    """Yields (line number, info string, body) of every fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start = i + 1
        info = m.group(1).strip()
        body = []
        i += 1
        while i < len(lines) and lines[i].rstrip() != "```":
            body.append(lines[i])
            i += 1
        i += 1
        yield start, info, "\n".join(body) + "\n"


def attributes(info):
    words = info.split()
    kind = words[0] if words else ""
    attrs = {"copy": []}
    flags = set()
    for word in words[1:]:
        if "=" in word:
            key, value = word.split("=", 1)
            if key == "copy":
                attrs["copy"].append(value)
            else:
                attrs[key] = value
        else:
            flags.add(word)
    return kind, attrs, flags


def collect(readme):
    """The bundles, input scripts and expected outputs of the README, and the faults of its marks."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    bundles = {}
    inputs = []
    outputs = {}
    problems = []
    for line, info, body in blocks(text):
        kind, attrs, flags = attributes(info)
        where = "README.md:%d" % line
        name = attrs.get("bundle")
        if kind == "lua":
            if not name or "file" not in attrs:
                problems.append(where + ": a Lua block that names no bundle and file is run by no test")
                continue
            files = bundles.setdefault(name, {"files": {}, "copies": [], "where": where})
            if attrs["file"] in files["files"]:
                problems.append(where + ": bundle %s has %s twice" % (name, attrs["file"]))
            files["files"][attrs["file"]] = body
            files["copies"].extend(attrs["copy"])
        elif kind == "input":
            if not name:
                problems.append(where + ": an input script that names no bundle is run by no test")
                continue
            inputs.append((where, name, body))
        elif kind == "text" and "output" in flags:
            outputs.setdefault(name, []).extend(l for l in body.split("\n") if l.strip())
        elif kind == "":
            problems.append(where + ": a block without a language (an input script?) is run by no test")
    for where, name, _ in inputs:
        if name not in bundles:
            problems.append(where + ": the input script's bundle %s is not in the README" % name)
    for name in outputs:
        if name not in bundles:
            problems.append("the expected output of bundle %s has no bundle" % name)
    if not bundles:
        problems.append("the README marks no bundle")
    if not inputs:
        problems.append("the README marks no input script")
    return bundles, inputs, outputs, problems


def last_frame(script):
    frames = [int(l.split()[0]) for l in script.split("\n") if l.strip() and not l.lstrip().startswith("#")
              and l.split()[0].isdigit()]
    return max(frames) if frames else 0


def write_bundle(root, repo, name, bundle):
    directory = os.path.join(root, "bundle-" + name)
    for path, body in bundle["files"].items():
        target = os.path.join(directory, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(body)
    for copy in bundle["copies"]:
        source, path = copy.split(":", 1)
        target = os.path.join(directory, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(repo, source), target)
    return directory


def run(runner, root, label, bundle_dir, frames, input_file=None):
    out_dir = os.path.join(root, "out-" + label)
    command = [runner, "--bundle", bundle_dir, "--writable", os.path.join(root, "writable-" + label),
               "--out", out_dir, "--frames", str(frames)]
    if input_file:
        command += ["--input", input_file]
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["ALSOFT_DRIVERS"] = "null"
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env, timeout=600)
    out = result.stdout.decode("utf-8", "replace")
    err = result.stderr.decode("utf-8", "replace")
    faults = []
    if result.returncode != 0:
        faults.append("exit status %d" % result.returncode)
    for fault in FAULTS:
        if fault in out or fault in err:
            faults.append("logged \"%s\"" % fault)
    # A bundle that ends the run itself (director:endToLua()) stops before the last frame, and
    # the runner says so instead of writing it.
    ended = "then the scripts ended the director" in out
    if result.returncode == 0 and not ended and not os.path.isfile(os.path.join(out_dir, "frame.png")):
        faults.append("no frame.png written")
    return out, err, faults


def in_order(expected, out):
    """The first expected line that is not found after the ones before it, or None."""
    at = 0
    for line in expected:
        found = out.find(line, at)
        if found < 0:
            return line
        at = found + len(line)
    return None


def reported(report, faults, out, err):
    """Prints the verdict of one run; whether it failed."""
    if faults:
        print("FAIL %s: %s\n--- stdout\n%s--- stderr\n%s" % (report, ", ".join(faults), out, err))
        return True
    print("ok   " + report)
    return False


def main():
    readme, runner = sys.argv[1], sys.argv[2]
    repo = os.path.dirname(os.path.abspath(readme))
    bundles, inputs, outputs, problems = collect(readme)
    for problem in problems:
        print("FAIL " + problem)
    root = tempfile.mkdtemp(prefix="readme-", dir=os.getcwd())
    failed = bool(problems)
    for name, bundle in sorted(bundles.items()):
        directory = write_bundle(root, repo, name, bundle)
        out, err, faults = run(runner, root, name, directory, FRAMES_ALONE)
        # A bundle that no input script plays prints its expected lines on its own.
        if not any(played == name for _, played, _ in inputs):
            missing = in_order(outputs.get(name, []), out)
            if missing is not None:
                faults.append("did not print \"%s\" (in the order of the README's output block)" % missing)
        if reported("bundle %s (%s) alone" % (name, bundle["where"]), faults, out, err):
            failed = True
    for index, (where, name, script) in enumerate(inputs):
        if name not in bundles:
            continue
        directory = os.path.join(root, "bundle-" + name)
        input_file = os.path.join(root, "input-%d.txt" % index)
        with open(input_file, "w", encoding="utf-8") as f:
            f.write(script)
        label = "%s-input-%d" % (name, index)
        out, err, faults = run(runner, root, label, directory, last_frame(script) + FRAMES_AFTER_INPUT, input_file)
        missing = in_order(outputs.get(name, []), out)
        if missing is not None:
            faults.append("did not print \"%s\" (in the order of the README's output block)" % missing)
        if reported("input script %s into bundle %s" % (where, name), faults, out, err):
            failed = True
    if failed:
        return 1
    shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
