#!/usr/bin/env python3
"""Writes the demo bundle's builder panel with the project's writer of builder files.

Usage: make_panel.py [OUT_FILE]   (default samples/demo/res/demo_panel.lybi)

A script-controlled document: a 220 x 80 panel (a dark colour layer, a gold gem, a title and
a button of the demo sheet) whose auto-play sequence "slideIn" slides it in from the left in
one second with the click sound at its start and the keyframe callback "onShown" of the owner
at its end; "slideOut" slides it back. The button's callback "onClose" goes to the owner. The
checked-in copy comes from this script.
"""

import importlib.machinery
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

SHEET = "res/demo_sheet.plist"
PANEL = {
    "jsControlled": True,
    "autoPlay": 0,
    "sequences": [
        {"name": "slideIn", "id": 0, "duration": 1.0, "chained": -1,
         "callbacks": [{"time": 1.0, "name": "onShown", "target": 2}],
         "sounds": [{"time": 0.0, "file": "res/click.wav", "pitch": 1, "pan": 0, "gain": 1}]},
        {"name": "slideOut", "id": 1, "duration": 0.5, "chained": -1,
         "callbacks": [{"time": 0.5, "name": "onHidden", "target": 2}]},
    ],
    "root": {
        "class": "LYLayer", "controller": "DemoPanel",
        "animated": [
            {"seq": 0, "props": [{"name": "position", "type": 0, "keyframes": [
                {"time": 0, "easing": 3, "opt": 2, "value": [-240, 430]},
                {"time": 1, "easing": 1, "value": [20, 430]}]}]},
            {"seq": 1, "props": [{"name": "position", "type": 0, "keyframes": [
                {"time": 0, "easing": 2, "opt": 2, "value": [20, 430]},
                {"time": 0.5, "easing": 1, "value": [-240, 430]}]}]},
        ],
        "props": [[0, "position", [-240, 200, 0]], [1, "contentSize", [220, 80, 0]]],
        "children": [
            {"class": "LYLayerColor", "props": [[1, "contentSize", [220, 80, 0]], [13, "color", [20, 30, 60]],
                                                 [12, "opacity", 220]]},
            {"class": "LYSprite", "member": [1, "gem"],
             "props": [[0, "position", [36, 40, 0]], [4, "scale", [0.75, 0.75, 0]],
                       [10, "displayFrame", [SHEET, "gem_gold.png"]]]},
            {"class": "LYLabelTTF", "props": [[0, "position", [120, 58, 0]], [26, "fontSize", [18, 0]],
                                               [18, "string", "建造者面板"], [13, "color", [255, 230, 150]]]},
            {"class": "LYMenu", "props": [[0, "position", [0, 0, 0]], [1, "contentSize", [220, 80, 0]]],
             "children": [
                 {"class": "LYMenuItemImage", "member": [2, "closeButton"],
                  "props": [[0, "position", [140, 24, 0]], [4, "scale", [0.5, 0.5, 0]],
                            [10, "normalSpriteFrame", [SHEET, "button_normal.png"]],
                            [10, "selectedSpriteFrame", [SHEET, "button_pressed.png"]],
                            [21, "block", ["onClose", 2]]]}]},
        ],
    },
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "samples", "demo", "res", "demo_panel.lybi")
    path = os.path.join(ROOT, "tools", "builder", "make_lybi.py")
    loader = importlib.machinery.SourceFileLoader("make_lybi", path)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    writer = importlib.util.module_from_spec(spec)
    loader.exec_module(writer)
    with open(out, "wb") as f:
        f.write(writer.Writer().document(PANEL))
    return 0


if __name__ == "__main__":
    sys.exit(main())
