#!/usr/bin/env python3
"""Draws the drain-hole shape pictures (cylinder, cuboid, cone) as PNG files
into ../images. Plain zlib PNG writer, no image library needed."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "scripts"))
import pngcanvas  # noqa: E402

W = H = 96
BLUE = (0x00, 0xA3, 0xEC, 255)
FILL = (0xD9, 0xF1, 0xFC, 255)


def png(path, pixels):
    pngcanvas.write_png(path, W, H, pixels)


def canvas():
    return [[(0, 0, 0, 0)] * W for _ in range(H)]


def dot(img, x, y, colour=BLUE, r=1.2):
    for yy in range(int(y - r), int(y + r) + 2):
        for xx in range(int(x - r), int(x + r) + 2):
            if 0 <= xx < W and 0 <= yy < H and (xx - x) ** 2 + (yy - y) ** 2 <= r * r:
                img[yy][xx] = colour


def line(img, a, b):
    n = int(max(abs(b[0] - a[0]), abs(b[1] - a[1])) * 2) + 1
    for i in range(n + 1):
        t = i / n
        dot(img, a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def ellipse(img, cx, cy, rx, ry, fill=False):
    if fill:
        for y in range(H):
            for x in range(W):
                if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1:
                    img[y][x] = FILL
    for i in range(360):
        a = math.radians(i)
        dot(img, cx + rx * math.cos(a), cy + ry * math.sin(a))


def fill_poly(img, pts):
    for y in range(H):
        for x in range(W):
            inside = False
            j = len(pts) - 1
            for i in range(len(pts)):
                (xi, yi), (xj, yj) = pts[i], pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    inside = not inside
                j = i
            if inside:
                img[y][x] = FILL


def frustum(top, bottom):
    img = canvas()
    cx, ty, by = W / 2, 20, 76
    fill_poly(img, [(cx - top, ty), (cx + top, ty), (cx + bottom, by), (cx - bottom, by)])
    ellipse(img, cx, by, bottom, bottom * 0.3, fill=True)
    ellipse(img, cx, ty, top, top * 0.3, fill=True)
    line(img, (cx - top, ty), (cx - bottom, by))
    line(img, (cx + top, ty), (cx + bottom, by))
    return img


def cuboid():
    img = canvas()
    front = [(22, 34), (62, 34), (62, 78), (22, 78)]
    off = (14, -14)
    back = [(x + off[0], y + off[1]) for x, y in front]
    fill_poly(img, [front[0], back[0], back[1], back[2], front[2], front[3]])
    for i in range(4):
        line(img, front[i], front[(i + 1) % 4])
    for i in (0, 1, 2):
        line(img, front[i], back[i])
    line(img, back[0], back[1])
    line(img, back[1], back[2])
    return img


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")
png(os.path.join(here, "hole-cylinder.png"), frustum(22, 22))
png(os.path.join(here, "hole-cuboid.png"), cuboid())
png(os.path.join(here, "hole-cone.png"), frustum(14, 26))
