#!/usr/bin/env python3
"""Writes tile maps the way the tile-map editor saves them, for tests, fuzz seeds and the demo.

A map is described by a small dictionary (see `sample_maps`) and written as a TMX document:
orthogonal, isometric or hexagonal; layer data as plain XML tiles, CSV, base64, or base64
compressed with zlib or gzip; inline or external (.tsx) tilesets; flipped tiles (the three top
bits of a global id); object groups with objects, polygons, polylines and properties at every
level. Beside it: tileset pictures (PNG, with margin and spacing) whose tiles are solid colours
with a white mark in their top-left corner, so that a drawn tile and its flips can be told apart
in read-back pixels, and 24-bit uncompressed TGA layouts for the TGA tile map.

Usage: tools/tmxmaps/tmxmaps.py OUTPUT_DIR          writes the sample set (deterministic)
       tools/tmxmaps/tmxmaps.py --demo BUNDLE_RES   writes the demo bundle's map (res/demo_map.tmx)

Only the Python standard library is used.
"""

import base64
import gzip
import io
import os
import struct
import sys
import zlib

H_FLIP = 0x80000000
V_FLIP = 0x40000000
D_FLIP = 0x20000000

MARGIN_COLOUR = (255, 0, 255, 255)
MARK_COLOUR = (255, 255, 255, 255)


def tile_colour(index):
    """The solid colour of tile `index` (0-based) of a generated tileset: distinct, opaque,
    never white or magenta."""
    palette = [(200, 30, 30), (30, 160, 40), (40, 60, 200), (200, 180, 20),
               (20, 170, 170), (150, 40, 160), (120, 90, 40), (90, 90, 90)]
    r, g, b = palette[index % len(palette)]
    shade = (index // len(palette)) * 17 % 60
    return (max(r - shade, 0), max(g - shade, 0), max(b - shade, 0), 255)


def png_bytes(width, height, pixels):
    """An RGBA PNG of rows of (r, g, b, a) tuples, top row first."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw.extend(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def tileset_size(tile_w, tile_h, columns, rows, margin=0, spacing=0):
    return (margin * 2 + columns * tile_w + (columns - 1) * spacing,
            margin * 2 + rows * tile_h + (rows - 1) * spacing)


def tileset_png(tile_w, tile_h, columns, rows, margin=0, spacing=0, mark=None):
    """The PNG bytes of a tileset picture; tile i (row by row) is tile_colour(i) with a white
    mark of `mark` pixels (a quarter of the smaller side by default) in its top-left corner."""
    width, height = tileset_size(tile_w, tile_h, columns, rows, margin, spacing)
    if mark is None:
        mark = max(1, min(tile_w, tile_h) // 4)
    pixels = [[MARGIN_COLOUR] * width for _ in range(height)]
    for row in range(rows):
        for col in range(columns):
            colour = tile_colour(row * columns + col)
            x0 = margin + col * (tile_w + spacing)
            y0 = margin + row * (tile_h + spacing)
            for y in range(tile_h):
                for x in range(tile_w):
                    pixels[y0 + y][x0 + x] = MARK_COLOUR if (x < mark and y < mark) else colour
    return png_bytes(width, height, pixels)


def tga_bytes(width, height, cells):
    """A 24-bit uncompressed TGA whose cell (x, y) has the red value cells[y][x], y counting
    from the bottom row as the TGA map lays cells out (rows stored bottom first, the format's
    own order); green and blue carry x and y so that cells can be told apart."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 24, 0)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            body.extend((y & 0xFF, x & 0xFF, cells[y][x] & 0xFF))  # stored blue, green, red
    return header + bytes(body)


def encode_data(gids, encoding):
    """The <data> element of a layer in one of: xml, csv, base64, zlib, gzip."""
    if encoding == "xml":
        return "  <data>\n" + "".join('   <tile gid="%d"/>\n' % g for g in gids) + "  </data>\n"
    if encoding == "csv":
        return '  <data encoding="csv">\n' + ",".join(str(g) for g in gids) + "\n  </data>\n"
    raw = b"".join(struct.pack("<I", g & 0xFFFFFFFF) for g in gids)
    if encoding == "base64":
        return '  <data encoding="base64">\n   %s\n  </data>\n' % base64.b64encode(raw).decode()
    if encoding == "zlib":
        packed = zlib.compress(raw, 9)
    elif encoding == "gzip":
        out = io.BytesIO()
        with gzip.GzipFile(fileobj=out, mode="wb", mtime=0) as f:
            f.write(raw)
        packed = out.getvalue()
    else:
        raise ValueError("unknown encoding " + encoding)
    return '  <data encoding="base64" compression="%s">\n   %s\n  </data>\n' % (
        encoding, base64.b64encode(packed).decode())


def esc(value):
    return (str(value).replace("&", "&amp;").replace('"', "&quot;")
            .replace("<", "&lt;").replace(">", "&gt;"))


def properties_xml(props, indent):
    if not props:
        return ""
    pad = " " * indent
    return (pad + "<properties>\n" +
            "".join('%s <property name="%s" value="%s"/>\n' % (pad, esc(k), esc(v)) for k, v in props) +
            pad + "</properties>\n")


def tileset_xml(ts, indent=1, with_firstgid=True):
    pad = " " * indent
    attrs = ""
    if with_firstgid:
        attrs += ' firstgid="%d"' % ts["firstgid"]
    attrs += ' name="%s" tilewidth="%d" tileheight="%d"' % (esc(ts["name"]), ts["tilewidth"], ts["tileheight"])
    if ts.get("spacing"):
        attrs += ' spacing="%d"' % ts["spacing"]
    if ts.get("margin"):
        attrs += ' margin="%d"' % ts["margin"]
    width, height = tileset_size(ts["tilewidth"], ts["tileheight"], ts["columns"], ts["rows"],
                                 ts.get("margin", 0), ts.get("spacing", 0))
    text = "%s<tileset%s>\n%s <image source=\"%s\" width=\"%d\" height=\"%d\"/>\n" % (
        pad, attrs, pad, esc(ts["image"]), width, height)
    for tile_id, props in ts.get("tiles", []):
        text += '%s <tile id="%d">\n%s%s </tile>\n' % (pad, tile_id, properties_xml(props, indent + 2), pad)
    return text + pad + "</tileset>\n"


def tmx_text(m):
    """The TMX document of map description `m`."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n',
           '<map version="1.0" orientation="%s" width="%d" height="%d" tilewidth="%d" tileheight="%d">\n'
           % (m["orientation"], m["width"], m["height"], m["tilewidth"], m["tileheight"])]
    out.append(properties_xml(m.get("properties"), 1))
    for ts in m["tilesets"]:
        if ts.get("external"):
            out.append(' <tileset firstgid="%d" source="%s"/>\n' % (ts["firstgid"], esc(ts["external"])))
        else:
            out.append(tileset_xml(ts))
    for layer in m["layers"]:
        attrs = ' name="%s" width="%d" height="%d"' % (esc(layer["name"]), m["width"], m["height"])
        if "visible" in layer:
            attrs += ' visible="%s"' % layer["visible"]
        if "opacity" in layer:
            attrs += ' opacity="%s"' % layer["opacity"]
        out.append(" <layer%s>\n" % attrs)
        out.append(properties_xml(layer.get("properties"), 2))
        out.append(encode_data(layer["gids"], m.get("encoding", "zlib")))
        out.append(" </layer>\n")
    for group in m.get("objectgroups", []):
        out.append(' <objectgroup name="%s">\n' % esc(group["name"]))
        out.append(properties_xml(group.get("properties"), 2))
        for obj in group["objects"]:
            attrs = "".join(' %s="%s"' % (k, esc(obj[k]))
                            for k in ("name", "type", "gid", "x", "y", "width", "height") if k in obj)
            out.append("  <object%s>\n" % attrs)
            out.append(properties_xml(obj.get("properties"), 3))
            if "polygon" in obj:
                out.append('   <polygon points="%s"/>\n' % obj["polygon"])
            if "polyline" in obj:
                out.append('   <polyline points="%s"/>\n' % obj["polyline"])
            out.append("  </object>\n")
        out.append(" </objectgroup>\n")
    out.append("</map>\n")
    return "".join(out)


def tsx_text(ts):
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + tileset_xml(ts, indent=0, with_firstgid=False)


def write_map(directory, file_name, m):
    """Writes the map, its external tilesets and its tileset pictures into `directory`."""
    os.makedirs(directory, exist_ok=True)
    for ts in m["tilesets"]:
        png = tileset_png(ts["tilewidth"], ts["tileheight"], ts["columns"], ts["rows"],
                          ts.get("margin", 0), ts.get("spacing", 0))
        with open(os.path.join(directory, ts["image"]), "wb") as f:
            f.write(png)
        if ts.get("external"):
            with open(os.path.join(directory, ts["external"]), "w") as f:
                f.write(tsx_text(ts))
    with open(os.path.join(directory, file_name), "w") as f:
        f.write(tmx_text(m))


def base_tileset(**extra):
    ts = {"name": "colours", "firstgid": 1, "tilewidth": 16, "tileheight": 16, "columns": 4, "rows": 2,
          "margin": 2, "spacing": 1, "image": "colours.png",
          "tiles": [(3, [("kind", "water"), ("speed", "0.5")])]}
    ts.update(extra)
    return ts


def ortho_map(encoding):
    """4 x 3 cells of 16-pixel tiles: a full ground layer, a sparse layer of flipped tiles, an
    invisible layer and an object group."""
    ground = [1, 2, 3, 4,
              5, 6, 7, 8,
              8, 7, 6, 5]
    deco = [0, 0, 0, 0,
            0, 2 | H_FLIP, 0, 0,
            0, 0, 3 | V_FLIP, 4 | D_FLIP]
    return {
        "orientation": "orthogonal", "width": 4, "height": 3, "tilewidth": 16, "tileheight": 16,
        "encoding": encoding,
        "properties": [("title", "sample"), ("level", "3")],
        "tilesets": [base_tileset()],
        "layers": [
            {"name": "ground", "gids": ground, "properties": [("ly_vertexz", "0"), ("solid", "true")]},
            {"name": "deco", "gids": deco},
            {"name": "hidden", "gids": ground, "visible": "0", "opacity": "0.5"},
        ],
        "objectgroups": [{
            "name": "objects", "properties": [("note", "spawns")],
            "objects": [
                {"name": "spawn", "type": "point", "x": 16, "y": 16, "width": 16, "height": 16,
                 "properties": [("hp", "10")]},
                {"name": "area", "x": 0, "y": 0, "polygon": "0,0 10,5 0,5"},
                {"name": "path", "x": 0, "y": 0, "polyline": "0,0 16,16"},
            ]}],
    }


def iso_map():
    gids = [1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 6, 5, 4, 3, 2, 1]
    return {"orientation": "isometric", "width": 4, "height": 4, "tilewidth": 32, "tileheight": 16,
            "encoding": "zlib",
            "tilesets": [base_tileset(tilewidth=32, tileheight=16, image="iso.png", name="iso", tiles=[])],
            "layers": [{"name": "ground", "gids": gids}]}


def hex_map():
    gids = [1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4]
    return {"orientation": "hexagonal", "width": 4, "height": 3, "tilewidth": 16, "tileheight": 16,
            "encoding": "gzip",
            "tilesets": [base_tileset(image="hex.png", name="hex", tiles=[])],
            "layers": [{"name": "ground", "gids": gids}]}


def external_map():
    ext = base_tileset(firstgid=5, external="outside.tsx", image="outside.png", name="outside", tiles=[])
    gids = [1, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 12]
    return {"orientation": "orthogonal", "width": 4, "height": 3, "tilewidth": 16, "tileheight": 16,
            "encoding": "base64",
            "tilesets": [base_tileset(columns=2, rows=2, tiles=[]), ext],
            "layers": [{"name": "mixed", "gids": gids}]}


def big_map(width, height, encoding="zlib"):
    gids = [1 + (x * 7 + y * 3) % 8 for y in range(height) for x in range(width)]
    return {"orientation": "orthogonal", "width": width, "height": height, "tilewidth": 16, "tileheight": 16,
            "encoding": encoding, "tilesets": [base_tileset(tiles=[])],
            "layers": [{"name": "ground", "gids": gids}]}


def demo_map():
    """The demo bundle's background strip: 32 x 4 cells of 16 pixels, a sky and a ground layer
    in zlib, and an object group whose "spawn" object marks where the demo puts its walker."""
    width, height = 32, 4
    sky = [1 + (x // 3 + y) % 3 for y in range(height) for x in range(width)]
    ground = [0] * (width * (height - 1)) + [5 + (x % 3) for x in range(width)]
    ground[width * 2 + 9] = 8 | H_FLIP
    ground[width * 2 + 20] = 8
    return {
        "orientation": "orthogonal", "width": width, "height": height, "tilewidth": 16, "tileheight": 16,
        "encoding": "zlib",
        "properties": [("name", "海边小路"), ("speed", "16")],
        "tilesets": [base_tileset(image="demo_tiles.png", name="demo", tiles=[(4, [("kind", "ground")])])],
        "layers": [{"name": "sky", "gids": sky}, {"name": "ground", "gids": ground}],
        "objectgroups": [{"name": "spawns", "objects": [
            {"name": "spawn", "type": "walker", "x": 40, "y": 24, "width": 8, "height": 8}]}],
    }


def sample_maps():
    """file name -> map description of the sample set."""
    maps = {}
    for encoding in ("xml", "csv", "base64", "zlib", "gzip"):
        maps["ortho_%s.tmx" % encoding] = ortho_map(encoding)
    maps["iso.tmx"] = iso_map()
    maps["hex.tmx"] = hex_map()
    maps["external.tmx"] = external_map()
    maps["big.tmx"] = big_map(100, 100)
    return maps


def write_samples(directory):
    for name, m in sorted(sample_maps().items()):
        write_map(directory, name, m)
    with open(os.path.join(directory, "layout.tga"), "wb") as f:
        f.write(tga_bytes(2, 2, [[0, 5], [7, 0]]))
    with open(os.path.join(directory, "sheet.png"), "wb") as f:
        f.write(tileset_png(8, 8, 8, 2))


def main(argv):
    if len(argv) == 3 and argv[1] == "--demo":
        write_map(argv[2], "demo_map.tmx", demo_map())
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    write_samples(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
