#!/usr/bin/env python3
"""Writes the 3-D view's shipped models, resources/configs/base.mgl and model.mgl.

Model coordinates: x to the right, y up, z towards the viewer; the device's nose points to -z.
The header's three rotation axes serve the fixed pose and the measured angles alike: heading
turns about -y (clockwise seen from above), pitch about x (nose up), roll about -z (right wing
down). The fixed pose tilts both models 30 degrees about x, so the view looks down on them.

The device is a box whose faces show its axes: the nose face is red (device x, dark red at the
back), the right face green (device y, dark green on the left), the bottom face blue (device z,
down); the top carries a yellow arrow towards the nose.
"""
import os
import struct
import sys

AXES = [(0, -1, 0), (1, 0, 0), (0, 0, -1)]
ANGLES = [0, 30, 0]


def material(r, g, b, shininess=24.0):
    # OpenGL's default light shines from the viewer; the emission keeps faces turned away from it
    # readable.
    return dict(ambient=(r, g, b), diffuse=(0.8 * r, 0.8 * g, 0.8 * b),
                specular=(0.3, 0.3, 0.3), emission=(0.3 * r, 0.3 * g, 0.3 * b), alpha=1.0, shininess=shininess)


class Mesh:
    def __init__(self):
        self.materials, self.vertices, self.normals = [], [], []
        self.faces = []  # (material, (v1, v2, v3), normal index)

    def vertex(self, p):
        self.vertices.append(tuple(float(c) for c in p))
        return len(self.vertices) - 1

    def normal(self, n):
        self.normals.append(tuple(float(c) for c in n))
        return len(self.normals) - 1

    def quad(self, mat, corners, n):
        """A flat quad, corners counter-clockwise seen from the side its normal points to."""
        ni = self.normal(n)
        v = [self.vertex(c) for c in corners]
        self.faces.append((mat, (v[0], v[1], v[2]), ni))
        self.faces.append((mat, (v[0], v[2], v[3]), ni))

    def triangle(self, mat, corners, n):
        ni = self.normal(n)
        self.faces.append((mat, tuple(self.vertex(c) for c in corners), ni))

    def box(self, x0, x1, y0, y1, z0, z1, mats):
        """mats: +x, -x, +y, -y, +z, -z."""
        self.quad(mats[0], [(x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)], (1, 0, 0))
        self.quad(mats[1], [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)], (-1, 0, 0))
        self.quad(mats[2], [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)], (0, 1, 0))
        self.quad(mats[3], [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)], (0, -1, 0))
        self.quad(mats[4], [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)], (0, 0, 1))
        self.quad(mats[5], [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)], (0, 0, -1))

    def encode(self, scale=100, angles=ANGLES, axes=AXES, translation=(0.0, 0.0, 0.0)):
        # Triangles sorted by material (stable), one group per run of equal material.
        faces = sorted(self.faces, key=lambda f: f[0])
        out = bytearray(struct.pack('<H3h', scale, *angles))
        for axis in axes:
            out += struct.pack('<3H', *[c & 0xFF for c in axis])
        out += struct.pack('<H', len(self.materials))
        for m in self.materials:
            for key in ('ambient', 'diffuse', 'specular', 'emission'):
                out += struct.pack('<3f', *m[key])
            out += struct.pack('<ffH', m['alpha'], m['shininess'], 0)
        out += struct.pack('<H', len(faces))
        for _, v, n in faces:
            out += struct.pack('<9h', *v, n, n, n, 0, 0, 0)
        out += struct.pack('<H', len(self.vertices))
        for p in self.vertices:
            out += struct.pack('<3f', *p)
        out += struct.pack('<H', len(self.normals))
        for p in self.normals:
            out += struct.pack('<3f', *p)
        out += struct.pack('<H', 1) + struct.pack('<2f', 0.0, 0.0)
        groups = []
        for mat, _, _ in faces:
            if groups and groups[-1][0] == mat:
                groups[-1][1] += 1
            else:
                groups.append([mat, 1])
        out += struct.pack('<H', len(groups))
        for mat, count in groups:
            out += struct.pack('<2h', mat, count)
        out += struct.pack('<3f', *translation)
        return bytes(out)


def base():
    m = Mesh()
    m.materials = [material(0.55, 0.58, 0.52), material(0.35, 0.37, 0.33)]
    h, y0, y1 = 0.7, -0.30, -0.26
    m.box(-h, h, y0, y1, -h, h, [1, 1, 0, 1, 1, 1])
    return m.encode()


def device():
    m = Mesh()
    m.materials = [material(0.85, 0.12, 0.10), material(0.40, 0.08, 0.07),
                   material(0.15, 0.70, 0.20), material(0.07, 0.32, 0.10),
                   material(0.15, 0.30, 0.85), material(0.62, 0.64, 0.70),
                   material(1.00, 0.85, 0.00, 60.0)]
    red, darkred, green, darkgreen, blue, top, yellow = range(7)
    w, t, l = 0.22, 0.07, 0.38
    # +x right (device y), -x left, +y top, -y bottom (device z), +z back, -z nose (device x).
    m.box(-w, w, -t, t, -l, l, [green, darkgreen, top, blue, darkred, red])
    y = t + 0.004
    m.quad(yellow, [(-0.04, y, 0.22), (0.04, y, 0.22), (0.04, y, -0.10), (-0.04, y, -0.10)], (0, 1, 0))
    m.triangle(yellow, [(-0.12, y, -0.10), (0.12, y, -0.10), (0.0, y, -0.32)], (0, 1, 0))
    return m.encode()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'resources', 'configs')
    os.makedirs(folder, exist_ok=True)
    for name, data in (('base.mgl', base()), ('model.mgl', device())):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        print('wrote', os.path.join(folder, name), len(data), 'bytes')


if __name__ == '__main__':
    main()
