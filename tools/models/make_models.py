#!/usr/bin/env python3
"""Writes the 3D models of the tests and the demo into a directory.

    make_models.py OUTDIR [--cases]

Models: a textured unit cube (six faces, one colour each from a 3 x 2 texture atlas) as
cube.obj with cube.mtl, cube.l3b (version 0.2), cube_v1.l3b (version 0.1) and cube.l3t; a bar
of three segments skinned to a chain of three bones with a two-second animation that turns
the middle bone a quarter turn about z, as bar.l3b and bar.l3t; their textures cube.png and
bar.png. With --cases, also the bundle and OBJ edge cases under OUTDIR/cases.
"""

import json
import math
import os
import struct
import sys
import zlib

# Face colours (RGB), one cell of the cube texture each: +x, -x, +y, -y, +z, -z.
FACE_COLOURS = [
    (220, 30, 30), (30, 200, 200), (30, 190, 40),
    (200, 30, 200), (40, 60, 220), (230, 210, 30),
]
BAR_COLOUR = (240, 140, 20)
CELL = 8

GL_FLOAT = 5126
ATTRIB_NAMES = ["VERTEX_ATTRIB_POSITION", "VERTEX_ATTRIB_COLOR", "VERTEX_ATTRIB_TEX_COORD",
                "VERTEX_ATTRIB_NORMAL", "VERTEX_ATTRIB_BLEND_WEIGHT", "VERTEX_ATTRIB_BLEND_INDEX"]


def png(width, height, pixel):
    """An RGBA PNG whose pixel (x, y) (y from the top) is pixel(x, y)."""
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) + b"\xff" for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def cube_texture():
    return png(3 * CELL, 2 * CELL, lambda x, y: FACE_COLOURS[(y // CELL) * 3 + x // CELL])


def cell_uv(face):
    """The four (u, v) corners inside the face's cell, inset by a quarter cell. The 3D
    programs sample at (u, 1 - v), so v counts from the bottom of the picture."""
    col, row = face % 3, face // 3
    u0, u1 = (col + 0.25) / 3.0, (col + 0.75) / 3.0
    t0, t1 = (row + 0.25) / 2.0, (row + 0.75) / 2.0
    v0, v1 = 1.0 - t1, 1.0 - t0
    return [(u0, v0), (u1, v0), (u1, v1), (u0, v1)]


def cube_faces():
    """(normal, four corners counter-clockwise seen from outside) per face."""
    h = 0.5
    return [
        ((1, 0, 0), [(h, -h, h), (h, -h, -h), (h, h, -h), (h, h, h)]),
        ((-1, 0, 0), [(-h, -h, -h), (-h, -h, h), (-h, h, h), (-h, h, -h)]),
        ((0, 1, 0), [(-h, h, h), (h, h, h), (h, h, -h), (-h, h, -h)]),
        ((0, -1, 0), [(-h, -h, -h), (h, -h, -h), (h, -h, h), (-h, -h, h)]),
        ((0, 0, 1), [(-h, -h, h), (h, -h, h), (h, h, h), (-h, h, h)]),
        ((0, 0, -1), [(h, -h, -h), (-h, -h, -h), (-h, h, -h), (h, h, -h)]),
    ]


def cube_mesh():
    """Interleaved position, normal, texture coordinates; 24 vertices, 36 indices."""
    vertices, indices = [], []
    for face, (normal, corners) in enumerate(cube_faces()):
        base = len(vertices) // 8
        for corner, uv in zip(corners, cell_uv(face)):
            vertices += list(corner) + list(normal) + list(uv)
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    attributes = [(0, 3), (3, 3), (2, 2)]
    return attributes, vertices, indices


def cube_obj():
    lines = ["# unit cube, one texture cell a face", "mtllib cube.mtl"]
    normals, uvs = [], []
    for face, (normal, corners) in enumerate(cube_faces()):
        for corner in corners:
            lines.append("v %g %g %g" % corner)
        normals.append(normal)
        uvs += cell_uv(face)
    for uv in uvs:
        lines.append("vt %.6f %.6f" % uv)
    for normal in normals:
        lines.append("vn %g %g %g" % normal)
    lines += ["o cube", "usemtl faces"]
    for face in range(6):
        corners = ["%d/%d/%d" % (4 * face + i + 1, 4 * face + i + 1, face + 1) for i in range(4)]
        lines.append("f " + " ".join(corners))
    return "\n".join(lines) + "\n"


def cube_mtl():
    return "newmtl faces\nKa 0 0 0\nKd 1 1 1\nillum 1\nmap_Kd cube.png\n"


# The bar: three segments of one unit along x, each moved by one bone only.
BAR_BONES = ["bone0", "bone1", "bone2"]
BAR_HALF_HEIGHT = 0.2


def translation(x, y, z):
    return [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1]


IDENTITY = translation(0, 0, 0)


def bar_mesh():
    """Interleaved position, texture coordinates, blend weights, blend indices."""
    vertices, indices = [], []
    for segment in range(3):
        base = len(vertices) // 13
        x0, x1 = float(segment), float(segment + 1)
        for x, y in [(x0, -BAR_HALF_HEIGHT), (x1, -BAR_HALF_HEIGHT), (x1, BAR_HALF_HEIGHT),
                     (x0, BAR_HALF_HEIGHT)]:
            vertices += [x, y, 0.0, 0.5, 0.5, 1.0, 0.0, 0.0, 0.0, float(segment), 0.0, 0.0, 0.0]
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    attributes = [(0, 3), (2, 2), (4, 4), (5, 4)]
    return attributes, vertices, indices


def bar_skin():
    """Skin bones with their inverse bind poses, the root and the links (bone, parent,
    rest transform relative to the parent)."""
    bones = [(name, translation(-i, 0, 0)) for i, name in enumerate(BAR_BONES)]
    root = ("bone0", IDENTITY)
    links = [("bone1", "bone0", translation(1, 0, 0)), ("bone2", "bone1", translation(1, 0, 0))]
    return bones, root, links


def bar_animation():
    """Two seconds; bone1 turns from 0 to 90 degrees about z over the whole length, the
    others hold their rest pose. Keys: (time, rotation xyzw, scale, translation)."""
    quarter = (0.0, 0.0, math.sin(math.pi / 4), math.cos(math.pi / 4))
    still = (0.0, 0.0, 0.0, 1.0)
    keys = {
        "bone0": [(0.0, still, (1, 1, 1), (0, 0, 0)), (1.0, still, (1, 1, 1), (0, 0, 0))],
        "bone1": [(0.0, still, (1, 1, 1), (1, 0, 0)), (1.0, quarter, (1, 1, 1), (1, 0, 0))],
        "bone2": [(0.0, still, (1, 1, 1), (1, 0, 0)), (1.0, still, (1, 1, 1), (1, 0, 0))],
    }
    return 2.0, keys


# Binary bundles.

def b_string(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def b_floats(values):
    return struct.pack("<%df" % len(values), *values)


def l3b_mesh(attributes, vertices, indices):
    out = struct.pack("<I", len(attributes))
    for slot, size in attributes:
        out += struct.pack("<II", slot, size)
    out += struct.pack("<I", len(vertices)) + b_floats(vertices)
    out += struct.pack("<I", len(indices)) + struct.pack("<%dH" % len(indices), *indices)
    return out


def l3b_skin(bones, root, links):
    out = b_string("skin") + b_floats(IDENTITY) + struct.pack("<I", len(bones))
    for name, inverse in bones:
        out += b_string(name) + b_floats(inverse)
    out += b_string(root[0]) + b_floats(root[1]) + struct.pack("<I", len(links))
    for bone, parent, transform in links:
        out += b_string(bone) + b_string(parent) + b_floats(transform)
    return out


def l3b_material(texture):
    return b_string(texture)


def l3b_animation(duration, keys):
    out = b_string("animation") + struct.pack("<fI", duration, len(keys))
    for bone, bone_keys in keys.items():
        out += b_string(bone) + struct.pack("<I", len(bone_keys))
        for time, rotation, scale, move in bone_keys:
            out += b_floats([time] + list(rotation) + list(scale) + list(move))
    return out


def l3b(sections, version=(0, 2), magic=b"L3B\0"):
    """sections: list of (id, type, bytes); references in that order, sections after."""
    header_size = 4 + 2 + 4 + sum(4 + len(sid.encode()) + 8 for sid, _, _ in sections)
    table, body, offset = b"", b"", header_size
    for sid, kind, data in sections:
        table += b_string(sid) + struct.pack("<II", kind, offset)
        body += data
        offset += len(data)
    return magic + bytes(version) + struct.pack("<I", len(sections)) + table + body


# JSON bundles.

def l3t_mesh(attributes, vertices, indices):
    return [{
        "attributes": [{"size": size, "type": "GL_FLOAT", "attribute": ATTRIB_NAMES[slot]}
                       for slot, size in attributes],
        "body": [{"vertexsize": len(vertices), "vertices": vertices, "indexnum": len(indices),
                  "indices": indices}],
    }]


def l3t_skin(bones, root, links):
    children = {}
    for bone, parent, transform in links:
        children.setdefault(parent, []).append((bone, transform))

    def node(name, transform):
        entry = {"id": name, "tansform": transform}
        if name in children:
            entry["children"] = [node(child, t) for child, t in children[name]]
        return entry

    return [{"bones": [{"node": name, "bindshape": inverse} for name, inverse in bones]},
            node(root[0], root[1])]


def l3t_animation(duration, keys, skip_scale=False):
    bones = []
    for bone, bone_keys in keys.items():
        frames = []
        for time, rotation, scale, move in bone_keys:
            frame = {"keytime": time, "rotation": list(rotation), "translation": list(move)}
            if not skip_scale:
                frame["scale"] = list(scale)
            frames.append(frame)
        bones.append({"boneId": bone, "keyframes": frames})
    return [{"id": "take", "length": duration, "bones": bones}]


def l3t_material(texture):
    return [{"id": "m", "base": [{"filename": texture}]}]


def write(path, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as out:
        out.write(data)


def write_models(outdir):
    os.makedirs(outdir, exist_ok=True)
    write(os.path.join(outdir, "cube.png"), cube_texture())
    write(os.path.join(outdir, "bar.png"), png(4, 4, lambda x, y: BAR_COLOUR))
    write(os.path.join(outdir, "cube.obj"), cube_obj())
    write(os.path.join(outdir, "cube.mtl"), cube_mtl())
    cube = l3b_mesh(*cube_mesh())
    write(os.path.join(outdir, "cube.l3b"), l3b([("cube", 34, cube), ("faces", 16, l3b_material("cube.png"))]))
    write(os.path.join(outdir, "cube_v1.l3b"),
          l3b([("cube", 34, cube), ("faces", 16, l3b_material("cube.png"))], version=(0, 1)))
    write(os.path.join(outdir, "cube.l3t"),
          json.dumps({"version": "0.1", "mesh": l3t_mesh(*cube_mesh()), "material": l3t_material("cube.png")}))
    duration, keys = bar_animation()
    write(os.path.join(outdir, "bar.l3b"), l3b([
        ("bar", 34, l3b_mesh(*bar_mesh())), ("skin", 36, l3b_skin(*bar_skin())),
        ("mat", 16, l3b_material("bar.png")), ("bend", 3, l3b_animation(duration, keys))]))
    write(os.path.join(outdir, "bar.l3t"), json.dumps({
        "mesh": l3t_mesh(*bar_mesh()), "skin": l3t_skin(*bar_skin()), "material": l3t_material("bar.png"),
        "animation": l3t_animation(duration, keys)}))


def write_cases(outdir):
    cases = os.path.join(outdir, "cases")
    os.makedirs(cases, exist_ok=True)
    cube = l3b_mesh(*cube_mesh())
    quad = l3b_mesh([(0, 3)], [0, 0, 0, 1, 0, 0, 1, 1, 0], [0, 1, 2])
    for name, version in [("version_0_3", (0, 3)), ("version_1_1", (1, 1)), ("version_0_2", (0, 2))]:
        write(os.path.join(cases, name + ".l3b"), l3b([("m", 34, quad)], version=version))
    write(os.path.join(cases, "bad_magic.l3b"), l3b([("m", 34, quad)], magic=b"L3X\0"))
    write(os.path.join(cases, "UPPER.L3B"), l3b([("m", 34, quad)]))
    write(os.path.join(cases, "two_meshes.l3b"), l3b([("first", 34, quad), ("second", 34, cube)]))
    write(os.path.join(cases, "empty_table.l3b"), l3b([]))
    write(os.path.join(cases, "empty_id.l3b"), l3b([("", 34, quad)]))
    # Two distinct skin bones, a root that is not one of them.
    skin = l3b_skin([("a", IDENTITY), ("b", translation(-1, 0, 0))], ("hip", translation(5, 6, 7)),
                    [("a", "hip", translation(1, 0, 0)), ("b", "a", translation(1, 0, 0))])
    write(os.path.join(cases, "outside_root.l3b"), l3b([("m", 34, quad), ("s", 36, skin)]))
    # A link whose parent is first met there.
    skin = l3b_skin([("a", IDENTITY)], ("a", IDENTITY), [("a", "ghost", translation(2, 0, 0))])
    write(os.path.join(cases, "unknown_parent.l3b"), l3b([("m", 34, quad), ("s", 36, skin)]))
    many = [("bone%d" % i, IDENTITY) for i in range(61)]
    write(os.path.join(cases, "many_bones.l3b"),
          l3b([("m", 34, quad), ("s", 36, l3b_skin(many, ("bone0", IDENTITY), []))]))
    # A slot past the six the programs know, between two known ones.
    odd = l3b_mesh([(0, 3), (9, 2), (2, 2)], [0, 0, 0, 7, 7, 0, 0, 1, 0, 0, 7, 7, 1, 0, 1, 1, 0, 7, 7, 1, 1],
                   [0, 1, 2])
    write(os.path.join(cases, "odd_slot.l3b"), l3b([("m", 34, odd)]))
    write(os.path.join(cases, "bar_no_skin.l3b"),
          l3b([("bar", 34, l3b_mesh(*bar_mesh())), ("mat", 16, l3b_material("../bar.png"))]))
    write(os.path.join(cases, "no_bones_animation.l3b"), l3b([("m", 34, quad), ("a", 3, l3b_animation(1.5, {}))]))
    duration, keys = bar_animation()
    write(os.path.join(cases, "no_scale.l3t"), json.dumps({
        "mesh": l3t_mesh(*bar_mesh()), "animation": l3t_animation(duration, keys, skip_scale=True)}))
    # JSON whose arrays are longer than their declared sizes, and keys of the wrong kind.
    attributes, vertices, indices = cube_mesh()
    mesh = l3t_mesh(attributes, vertices, indices)
    mesh[0]["body"][0]["vertexsize"] = 16
    mesh[0]["body"][0]["indexnum"] = 3
    write(os.path.join(cases, "long_arrays.l3t"), json.dumps({"mesh": mesh}))
    write(os.path.join(cases, "wrong_kinds.l3t"), json.dumps({
        "mesh": {"attributes": 3}, "skin": [{"bones": "x"}], "material": [7], "animation": [{"length": "2"}]}))
    write(os.path.join(cases, "no_mesh.l3t"), json.dumps({"material": l3t_material("cube.png")}))
    # OBJ cases.
    write(os.path.join(cases, "quad.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n")
    write(os.path.join(cases, "negative.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf -3 -2 -1\n")
    write(os.path.join(cases, "shared.obj"),
          "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt .5 .5\nvn 0 0 1\n"
          "f 1/1/1 2/5/1 3/3/1\nf 3/4/1 2/5/1 1/2/1\nf 1/1/1 2/5 3/3/1\n")
    write(os.path.join(cases, "groups.obj"),
          "mtllib groups.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\ng \nusemtl red\nf 1 2 3\n"
          "g\no named\nusemtl missing\nf 3 2 1\n")
    write(os.path.join(cases, "groups.mtl"),
          "newmtl red\r\nKd 1 0 0\r\nmap_Kd red.png\r\nnewmtl spaced\nmap_Kd  two.png\nNs 12\nshade soft\n")
    write(os.path.join(cases, "two_libs.obj"),
          "mtllib groups.mtl\nmtllib second.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl red\nf 1 2 3\ng b\nusemtl blue\nf 1 2 3\n")
    write(os.path.join(cases, "second.mtl"), "newmtl blue\nKd 0 0 1\nmap_Kd blue.png\n")
    write(os.path.join(cases, "missing_lib.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\nmtllib nowhere.mtl\nf 1 2 3\n")
    write(os.path.join(cases, "bad_corner.obj"), "v 0 0 0\nv 1 0 0\nf 1 2 3\n")
    write(os.path.join(cases, "bad_normal.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2//2 3//1\n")
    # 65,537 distinct corners: more output vertices than 16-bit indices can name.
    lines = ["v %d 0 0" % i for i in range(65537)]
    lines += ["f 1 %d %d" % (i, i + 1) for i in range(2, 65537)]
    write(os.path.join(cases, "too_many.obj"), "\n".join(lines) + "\n")
    write(os.path.join(cases, "partial_normals.obj"),
          "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2 3\n")


def main():
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    write_models(sys.argv[1])
    if "--cases" in sys.argv[2:]:
        write_cases(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
