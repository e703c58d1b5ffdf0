#!/usr/bin/env python3
"""Runs the examples of the format pages and of the script reference, as the README's are run.

  page_examples_test.py RUNNER PAGE...

On a page, a fenced block whose info string names a file (```json file=level.json) is one of
the page's example files; every Lua block is run, with the page's files beside it, as the body
of `launch()` after a scene of its own is made and run (the block calls it `scene`):

  ```lua [picture=NAME:WxH ...]     picture= names a picture the example's files use, made by the
                                    test as a white picture of that size
  ```text output                    lines the Lua block before it writes, in this order

Each block is played headless by the runner for 40 frames in a bundle of its own. It passes
when the runner ends with status 0 and logs no Lua error, engine assertion, invalid native
object or missing file, and writes the lines of its output block in order. `print` writes
nothing in the runner, so an example shows what it finds with `io.write`. A page with no Lua
block passes; one whose output block follows no Lua block fails.
"""
import os
import shutil
import struct
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from readme_examples_test import attributes, blocks, in_order, reported, run  # noqa: E402

# Long enough for every example to play what it shows (the longest, the skeleton's, lasts
# 12 frames).
FRAMES = 40
LAUNCH = """function launch()
    local scene = ly.Scene:create()
    ly.Director:getInstance():runWithScene(scene)
%s
end
"""


def png(width, height):
    """A white, opaque RGBA picture of that size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + b"\xff" * (4 * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def collect(path):
    """The page's files, its Lua examples (with their pictures and expected lines) and faults."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    name = os.path.basename(path)
    files = {}
    examples = []
    problems = []
    last = None
    for line, info, body in blocks(text):
        kind, attrs, flags = attributes(info)
        where = "%s:%d" % (name, line)
        if "file" in attrs:
            files[attrs["file"]] = body
            last = None
        elif kind == "lua":
            pictures = {}
            for word in info.split()[1:]:
                if word.startswith("picture="):
                    picture, size = word[len("picture="):].rsplit(":", 1)
                    width, height = size.split("x")
                    pictures[picture] = (int(width), int(height))
            last = {"where": where, "body": body, "pictures": pictures, "output": []}
            examples.append(last)
        elif kind == "text" and "output" in flags:
            if last is None:
                problems.append(where + ": an output block that follows no Lua example")
                continue
            last["output"].extend(l for l in body.split("\n") if l.strip())
        else:
            last = None
    return files, examples, problems


def main():
    runner, pages = sys.argv[1], sys.argv[2:]
    root = tempfile.mkdtemp(prefix="pages-", dir=os.getcwd())
    failed = False
    count = 0
    for page in pages:
        files, examples, problems = collect(page)
        for problem in problems:
            failed = True
            print("FAIL " + problem)
        for example in examples:
            count += 1
            label = "example-%d" % count
            directory = os.path.join(root, "bundle-" + label)
            for path, body in files.items():
                target = os.path.join(directory, path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8") as f:
                    f.write(body)
            for picture, (width, height) in example["pictures"].items():
                target = os.path.join(directory, picture)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(png(width, height))
            script = os.path.join(directory, "publicscript", "gameconfig.lua")
            os.makedirs(os.path.dirname(script), exist_ok=True)
            indented = "\n".join("    " + l if l else l for l in example["body"].rstrip("\n").split("\n"))
            with open(script, "w", encoding="utf-8") as f:
                f.write(LAUNCH % indented)
            out, err, faults = run(runner, root, label, directory, FRAMES)
            missing = in_order(example["output"], out)
            if missing is not None:
                faults.append("did not write \"%s\" (in the order of the page's output block)" % missing)
            if reported("example %s" % example["where"], faults, out, err):
                failed = True
    if failed:
        return 1
    shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
