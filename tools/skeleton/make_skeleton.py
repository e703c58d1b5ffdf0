#!/usr/bin/env python3
"""Draws a small character into two PNG pages and writes its atlas and skeleton files.

usage: make_skeleton.py OUTDIR [NAME]

Writes OUTDIR/NAME.png, OUTDIR/NAME2.png, OUTDIR/NAME.atlas and OUTDIR/NAME.json (NAME defaults
to "hero"). The regions are solid colours (COLOURS below) so that tests and the demo can find
them in a frame read back. The atlas has a rotated region, splits with and without pads, the
filter "MipMap" and the repeat values none and x; the skeleton file uses keys in mixed letter
case, has a "default" and a "Default" skin, events, every timeline kind, Bezier and stepped
curves and draw-order offsets.
"""
import json
import os
import struct
import sys
import zlib

COLOURS = {
    "body": (220, 40, 40),
    "head": (230, 200, 30),
    "arm": (40, 70, 220),
    "leg": (30, 170, 60),
    "glow": (250, 250, 250),
}


def png(width, height, rects):
    """An RGBA PNG, transparent except for the (x, y, w, h, rgb) rectangles (y from the top)."""
    rows = []
    for y in range(height):
        row = bytearray(b"\x00")
        for x in range(width):
            pixel = (0, 0, 0, 0)
            for rx, ry, rw, rh, rgb in rects:
                if rx <= x < rx + rw and ry <= y < ry + rh:
                    pixel = rgb + (255,)
            row += bytes(pixel)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows)))
            + chunk(b"IEND", b""))


def atlas_text(name):
    return f"""{name}.png
format: RGBA8888
filter: MipMap,Linear
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 16, 24
  orig: 16, 24
  offset: 0, 0
  index: -1
head
  rotate: true
  xy: 20, 0
  size: 16, 12
  orig: 16, 12
  offset: 0, 0
  index: -1
arm
  rotate: false
  xy: 36, 0
  size: 8, 20
  split: 2, 2, 2, 2
  orig: 8, 20
  offset: 0, 0
  index: -1

{name}2.png
format: RGBA8888
filter: Linear,Linear
repeat: x
leg
  rotate: false
  xy: 0, 0
  size: 8, 16
  orig: 8, 16
  offset: 0, 0
  index: -1
glow
  rotate: false
  xy: 10, 0
  size: 8, 8
  split: 1, 1, 1, 1
  pad: 0, 0, 0, 0
  orig: 8, 8
  offset: 0, 0
  index: -1
"""


def skeleton():
    bones = [
        {"name": "root"},
        {"name": "hip", "Parent": "root", "y": 30, "length": 10},
        {"name": "legL", "parent": "hip", "x": -6, "Rotation": -90, "length": 16},
        {"name": "legR", "parent": "hip", "x": 6, "rotation": -90, "length": 16},
        {"name": "torso", "parent": "hip", "y": 12, "length": 20},
        {"name": "head", "parent": "torso", "y": 20, "length": 12},
        {"name": "arm", "parent": "torso", "x": 10, "y": 6, "length": 20, "ScaleX": 1},
    ]
    slots = [
        {"name": "body", "bone": "torso", "attachment": "body"},
        {"name": "legL", "bone": "legL", "attachment": "leg"},
        {"name": "arm", "bone": "arm", "attachment": "arm"},
        {"name": "legR", "bone": "legR", "attachment": "leg"},
        {"name": "head", "bone": "head", "attachment": "head", "color": "ffffffff"},
        {"name": "glow", "bone": "root", "attachment": "aura", "additive": 1},
        {"name": "hitbox", "bone": "root", "attachment": "box"},
    ]
    leg = {"x": 8, "rotation": 90, "width": 8, "height": 16}
    skins = {
        "default": {
            "body": {"body": {"width": 16, "height": 24}},
            "legL": {"leg": dict(leg)},
            "legR": {"leg": dict(leg)},
            "arm": {"arm": {"width": 8, "height": 20}},
            "head": {"head": {"y": 6, "width": 16, "height": 12}},
            "glow": {"aura": {"name": "glow", "y": 80, "Width": 8, "HEIGHT": 8}},
            "hitbox": {"box": {"type": "boundingbox", "vertices": [-10, 0, 10, 0, 10, 80, -10, 80]}},
        },
        "Default": {
            "arm": {"arm": {"width": 12, "height": 20}},
        },
    }
    events = {"step": {"int": 1, "string": "left"}, "shout": {"float": 2.5}}
    walk = {
        "bones": {
            "legL": {"rotate": [
                {"time": 0, "angle": 20, "curve": [0.25, 0, 0.75, 1]},
                {"time": 0.5, "angle": -20, "curve": "stepped"},
                {"time": 1, "angle": 20}]},
            "legR": {"rotate": [
                {"time": 0, "angle": -20},
                {"time": 0.5, "angle": 20},
                {"time": 1, "angle": -20}]},
            "hip": {"translate": [
                {"time": 0, "x": 0, "y": 0},
                {"time": 0.5, "x": 0, "y": -2},
                {"time": 1, "x": 0, "y": 0}]},
            "torso": {"SCALE": [
                {"time": 0, "x": 1, "y": 1, "curve": "stepped"},
                {"time": 1, "x": 1, "y": 1}]},
        },
        "slots": {
            "head": {"color": [
                {"time": 0, "color": "ffffffff"},
                {"time": 0.5, "color": "ff8080ff"},
                {"time": 1, "color": "ffffffff"}]},
            "glow": {"attachment": [{"time": 0, "name": "aura"}, {"time": 0.5, "name": None}]},
        },
        "events": [
            {"time": 0.25, "name": "step"},
            {"time": 0.75, "name": "step", "string": "right", "int": 2},
        ],
        "DrawOrder": [
            {"time": 0.5, "offsets": [{"slot": "arm", "offset": 2}]},
            {"time": 0.9},
        ],
    }
    wave = {
        "bones": {"arm": {"rotate": [
            {"time": 0, "angle": 0},
            {"time": 0.3, "angle": 60},
            {"time": 0.6, "angle": 0}]}},
        "events": [{"time": 0.3, "name": "shout"}],
    }
    return {"Bones": bones, "SLOTS": slots, "skins": skins, "Events": events,
            "Animations": {"walk": walk, "wave": wave}}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    name = sys.argv[2] if len(sys.argv) > 2 else "hero"
    os.makedirs(out, exist_ok=True)
    page1 = [(0, 0, 16, 24, COLOURS["body"]), (20, 0, 12, 16, COLOURS["head"]), (36, 0, 8, 20, COLOURS["arm"])]
    page2 = [(0, 0, 8, 16, COLOURS["leg"]), (10, 0, 8, 8, COLOURS["glow"])]
    with open(os.path.join(out, name + ".png"), "wb") as f:
        f.write(png(64, 32, page1))
    with open(os.path.join(out, name + "2.png"), "wb") as f:
        f.write(png(32, 16, page2))
    with open(os.path.join(out, name + ".atlas"), "w") as f:
        f.write(atlas_text(name))
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(skeleton(), f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
