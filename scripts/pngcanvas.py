"""Drawing small RGBA pictures and writing them as PNG files with nothing but
the standard library; the image scripts of the program's panels use it."""
import math
import os
import struct
import zlib


def write_png(path, width, height, rows):
    """Writes rows of (r, g, b, a) pixels, top row first."""
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


class Canvas:
    """A picture drawn with round pens; `stroke` is the pen radius lines
    take when none is given."""

    def __init__(self, w, h, bg=(0, 0, 0, 0), stroke=1.0):
        self.w, self.h = w, h
        self.stroke = stroke
        self.px = [[bg for _ in range(w)] for _ in range(h)]

    def dot(self, x, y, c, r=1.0):
        for yy in range(int(y - r), int(y + r) + 1):
            for xx in range(int(x - r), int(x + r) + 1):
                if 0 <= xx < self.w and 0 <= yy < self.h and (xx - x) ** 2 + (yy - y) ** 2 <= r * r + 0.25:
                    self.px[yy][xx] = c

    def line(self, x0, y0, x1, y1, c, r=None):
        r = self.stroke if r is None else r
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            t = i / n
            self.dot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, c, r)

    def poly(self, pts, c, r=None, closed=True):
        for i in range(len(pts) - (0 if closed else 1)):
            a, b = pts[i], pts[(i + 1) % len(pts)]
            self.line(a[0], a[1], b[0], b[1], c, r)

    def rect(self, x0, y0, x1, y1, c, r=None):
        self.poly([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], c, r)

    def fill(self, x0, y0, x1, y1, c):
        for y in range(max(0, int(y0)), min(self.h, int(y1))):
            for x in range(max(0, int(x0)), min(self.w, int(x1))):
                self.px[y][x] = c

    def circle(self, cx, cy, rad, c, r=None, a0=0, a1=360):
        r = self.stroke if r is None else r
        for a in range(a0, a1 + 1, 4):
            self.dot(cx + rad * math.cos(math.radians(a)), cy + rad * math.sin(math.radians(a)), c, r)

    def save(self, folder, name):
        """Writes folder/name.png; gives back the name."""
        write_png(os.path.join(folder, name + ".png"), self.w, self.h, self.px)
        return name
