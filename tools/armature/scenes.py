#!/usr/bin/env python3
"""Writes the demo's editor scene: one file with every component kind and two triggers, in
JSON and in the binary container, plus the particle (and its texture) and attribute files it
names.

Usage: scenes.py [OUT_DIR]   (default samples/demo/res/armature/scene)
As a module: scene_document() -> dict, write(out_dir).

The scene's members keep the exporter's order, which the binary form reads by position: the
root's objects at 11, triggers at 13 and components at 15; an object's class at 1, its objects
at 12 and components at 13; a component's class at 1, name at 2, file data at 4 (3 for an
attribute component), loop at 5 and selected action at 6. Resources are named as the demo
reaches them from its own directory. The output is the same on every run.
"""

import importlib.machinery
import importlib.util
import json
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCENE_DIR = 'res/armature/scene/'


def load_lsb_pack():
    loader = importlib.machinery.SourceFileLoader('lsb_pack', os.path.join(ROOT, 'tools', 'lsb-pack'))
    spec = importlib.util.spec_from_loader('lsb_pack', loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def file_data(path, plist='', resource_type=0):
    return {'path': path, 'plistFile': plist, 'resourceType': resource_type}


def component(cls, name, data, loop=0, action=''):
    return {'__type': 'Component', 'classname': cls, 'name': name, 'enabled': 1, 'fileData': data,
            'loop': loop, 'selectedactionname': action}


def attribute(name, path):
    return {'__type': 'ComAttribute', 'classname': 'LYComAttribute', 'name': name, 'fileData': file_data(path)}


def game_object(name, x, y, tag, components, children=(), z=0, scale=(1, 1), rotation=0, visible=1):
    return {'name': name, 'classname': 'LYNode', 'x': x, 'y': y, 'visible': visible, 'objecttag': tag,
            'zorder': z, 'scalex': scale[0], 'scaley': scale[1], 'rotation': rotation, 'layerType': 0,
            '__id': tag, 'gameobjects': list(children), 'components': list(components)}


def item(key, value):
    return {'key': key, 'value': value}


def trigger(tid, conditions, actions, events):
    return {'id': tid,
            'conditions': [{'classname': c, 'dataitems': d} for c, d in conditions],
            'actions': [{'classname': a, 'dataitems': d} for a, d in actions],
            'events': [{'id': e} for e in events]}


def scene_document():
    objects = [
        game_object('gem', 80, 80, 10, [component('LYSprite', 'gemLook', file_data('gem_red.png', 'res/demo_sheet.plist', 1))]),
        game_object('map', 0, 0, 11, [component('LYTMXTiledMap', 'mapLook', file_data('res/demo_map.tmx'))],
                    scale=(0.25, 0.25), visible=0),
        game_object('spark', 160, 80, 12, [component('LYParticleSystemQuad', 'sparkLook',
                                                     file_data(SCENE_DIR + 'spark.plist'))]),
        game_object('robot', 240, 60, 13, [component('LYArmature', 'robotLook',
                                                     file_data('res/armature/robot.ExportJson'), action='wave')],
                    scale=(0.5, 0.5)),
        game_object('panel', 300, 20, 14, [component('GUIComponent', 'panelLook', file_data('ui/widgets.json'))],
                    scale=(0.2, 0.2), visible=0),
        game_object('hero', 40, 40, 15, [attribute('stats', SCENE_DIR + 'hero_stats.json'),
                                         component('LYComController', 'brain', file_data('')),
                                         component('LYComAudio', 'step', file_data('res/click.wav'))],
                    children=[game_object('shadow', 0, -10, 16, [component('LYSprite', 'shadowLook',
                                                                       file_data('gem_blue.png', 'res/demo_sheet.plist', 1))],
                                          rotation=30)]),
    ]
    triggers = [
        trigger(1, [('TriggerHeroNear', [item('distance', 30), item('target', 'gem')])],
                [('TriggerPlaySound', [item('file', 'res/click.wav'), item('volume', 0.5)])], [1, 2]),
        trigger(2, [], [('TriggerShowText', [item('text', 'scene ready'), item('seconds', '3')])], [3]),
    ]
    return {'name': 'editorscene', 'classname': 'LYNode', 'x': 0, 'y': 0, 'visible': 1, 'objecttag': 1,
            'zorder': 0, 'scalex': 1, 'scaley': 1, 'rotation': 0,
            'CanvasSize': {'_width': 960, '_height': 640}, 'gameobjects': objects, 'Version': '1.0.0.0',
            'Triggers': triggers, 'dataitemversion': 1,
            'components': [component('LYBackgroundAudio', 'music', file_data('res/click.wav'), loop=0),
                           attribute('sceneStats', SCENE_DIR + 'hero_stats.json')]}


SPARK = '''<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>maxParticles</key><integer>30</integer>
  <key>angle</key><real>90</real>
  <key>angleVariance</key><real>40</real>
  <key>duration</key><real>-1</real>
  <key>blendFuncSource</key><integer>770</integer>
  <key>blendFuncDestination</key><integer>1</integer>
  <key>startColorRed</key><real>1</real>
  <key>startColorGreen</key><real>0.8</real>
  <key>startColorBlue</key><real>0.2</real>
  <key>startColorAlpha</key><real>1</real>
  <key>finishColorRed</key><real>1</real>
  <key>finishColorAlpha</key><real>0</real>
  <key>startParticleSize</key><real>10</real>
  <key>finishParticleSize</key><real>2</real>
  <key>particleLifespan</key><real>0.8</real>
  <key>emitterType</key><integer>0</integer>
  <key>gravityy</key><real>-40</real>
  <key>speed</key><real>50</real>
  <key>speedVariance</key><real>10</real>
  <key>textureFileName</key><string>spark.png</string>
</dict>
</plist>
'''

HERO_STATS = {'hp': 30, 'speed': 2.5, 'name': '勇者', 'brave': True}


def spark_png(size=8):
    """A soft white dot, the particles' texture."""
    rows = b''
    for y in range(size):
        row = b'\x00'
        for x in range(size):
            d = ((x - (size - 1) / 2) ** 2 + (y - (size - 1) / 2) ** 2) ** 0.5 / (size / 2)
            row += bytes([255, 255, 255, max(0, min(255, int(255 * (1 - d))))])
        rows += row

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def write(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    lsb_pack = load_lsb_pack()
    document = scene_document()

    def put(name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(os.path.join(out_dir, name), mode, **({} if mode == 'wb' else {'encoding': 'utf-8'})) as f:
            f.write(data)

    put('editorscene.json', json.dumps(document, ensure_ascii=False, indent=1))
    put('editorscene.lsb', lsb_pack.encode(document))
    put('spark.plist', SPARK)
    put('spark.png', spark_png())
    put('hero_stats.json', json.dumps(HERO_STATS, ensure_ascii=False, indent=1))


def main(argv):
    write(argv[1] if len(argv) > 1 else os.path.join(ROOT, 'samples', 'demo', 'res', 'armature', 'scene'))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
