#!/usr/bin/env python3
"""Draws Orbisk's three 32x32 button icons (start, folder, record) as RGBA PNGs.

Plain Python, no imaging library: each pixel is supersampled 4x4 against simple shapes.
Run from this folder: python3 make_icons.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts'))
from pngicons import SIZE, png, render  # noqa: E402


def inside_triangle(x, y, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((x, y), a, b), side((x, y), b, c), side((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def start(x, y):
    a, b, c = (9, 5), (9, 27), (27, 16)
    if inside_triangle(x, y, a, b, c):
        light = 1.0 - (y - 5) / 44
        return (int(40 * light), int(190 * light + 30), int(60 * light))
    return None


def folder(x, y):
    if 3 <= x <= 14 and 6 <= y <= 10:
        return (200, 150, 40)               # tab
    if 3 <= x <= 29 and 9 <= y <= 27:
        if y < 12.5:
            return (210, 160, 45)           # back
        return (245, 200, 70) if x > 4 and x < 28 and y < 26 else (190, 140, 35)
    return None


def record(x, y):
    r = math.hypot(x - 16, y - 16)
    if r <= 11.5:
        if r >= 10.2:
            return (140, 20, 20)
        glow = max(0.0, 1.0 - math.hypot(x - 12.5, y - 12.5) / 12)
        return (int(200 + 55 * glow), int(30 + 90 * glow), int(30 + 90 * glow))
    return None


for name, shape in (('start-icon.png', start), ('folder-icon.png', folder), ('record-icon.png', record)):
    png('others/32x32/' + name, render(shape))
