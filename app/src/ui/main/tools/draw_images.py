#!/usr/bin/env python3
"""Draws the main window's small images (title-bar, menu-bar and view-cube
faces) as PNG files with nothing but the standard library, and writes the
resource file that compiles them in. Run it from anywhere; it writes into
../images."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "scripts"))
import pngcanvas  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")

STATES = {"": (85, 85, 85), "Press": (0, 163, 236), "Hover": (0, 120, 180), "Disable": (187, 187, 187)}

# 5x7 glyphs for the view-cube labels.
FONT = {
    "L": ["10000"] * 6 + ["11111"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "T": ["11111"] + ["00100"] * 6,
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
}


class Canvas(pngcanvas.Canvas):
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        super().__init__(w, h, bg, stroke=1.0)

    def text(self, s, x, y, c, scale):
        for i, ch in enumerate(s):
            for row, bits in enumerate(FONT[ch]):
                for col, b in enumerate(bits):
                    if b == "1":
                        self.fill(x + (i * 6 + col) * scale, y + row * scale,
                                  x + (i * 6 + col + 1) * scale, y + (row + 1) * scale, c)

    def save(self, name):
        return super().save(OUT, name)


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []
    for state, rgb in STATES.items():
        c = rgb + (255,)
        cv = Canvas(20, 20); cv.line(4, 14, 16, 14, c); names.append(cv.save("title-min" + state))
        cv = Canvas(20, 20); cv.line(4, 4, 16, 16, c); cv.line(16, 4, 4, 16, c)
        names.append(cv.save("title-close" + state))
        cv = Canvas(20, 20)
        for a in range(0, 360, 10):
            import math
            cv.dot(10 + 3.5 * math.cos(math.radians(a)), 7 + 3.5 * math.sin(math.radians(a)), c, 0.8)
            if 180 <= a <= 360:
                cv.dot(10 + 7 * math.cos(math.radians(a)), 19 + 6 * math.sin(math.radians(a)), c, 0.8)
        names.append(cv.save("title-user" + state))
        cv = Canvas(32, 32); cv.line(16, 5, 16, 20, c, 1.2); cv.line(10, 14, 16, 20, c, 1.2)
        cv.line(22, 14, 16, 20, c, 1.2); cv.line(6, 26, 26, 26, c, 1.2); names.append(cv.save("menubar-import" + state))
        cv = Canvas(32, 32); cv.rect(6, 6, 26, 26, c, 1.2); cv.rect(11, 6, 21, 13, c, 1.0)
        names.append(cv.save("menubar-save" + state))
        cv = Canvas(32, 32); cv.line(6, 13, 20, 13, c, 1.2); cv.line(6, 13, 11, 8, c, 1.2)
        cv.line(6, 13, 11, 18, c, 1.2); cv.line(20, 13, 25, 18, c, 1.2); cv.line(25, 18, 20, 24, c, 1.2)
        names.append(cv.save("menubar-undo" + state))
        cv = Canvas(32, 32); cv.line(12, 13, 26, 13, c, 1.2); cv.line(26, 13, 21, 8, c, 1.2)
        cv.line(26, 13, 21, 18, c, 1.2); cv.line(12, 13, 7, 18, c, 1.2); cv.line(7, 18, 12, 24, c, 1.2)
        names.append(cv.save("menubar-redo" + state))
        # Selector and mode icons of the menu bar's second row; a pressed
        # button is filled blue, so its icon is white.
        c = (255, 255, 255, 255) if state == "Press" else c
        cv = Canvas(32, 32); cv.rect(6, 5, 26, 20, c, 1.2); cv.rect(11, 20, 21, 26, c, 1.0)
        cv.line(4, 27, 28, 27, c, 1.2); names.append(cv.save("menubar-device" + state))
        cv = Canvas(32, 32); cv.line(5, 27, 27, 27, c, 1.2); cv.line(5, 27, 5, 14, c, 1.2)
        cv.line(5, 14, 12, 19, c, 1.2); cv.line(12, 19, 12, 14, c, 1.2); cv.line(12, 14, 19, 19, c, 1.2)
        cv.line(19, 19, 19, 6, c, 1.2); cv.line(19, 6, 27, 6, c, 1.2); cv.line(27, 6, 27, 27, c, 1.2)
        names.append(cv.save("menubar-manufacturer" + state))
        cv = Canvas(32, 32); cv.line(16, 4, 9, 17, c, 1.2); cv.line(16, 4, 23, 17, c, 1.2)
        import math
        for a in range(0, 190, 6):
            cv.dot(16 + 7 * math.cos(math.radians(a)), 18 + 8 * math.sin(math.radians(a)), c, 1.0)
        names.append(cv.save("menubar-material" + state))
        cv = Canvas(32, 32)
        for y in (8, 14, 20, 26):
            cv.line(5, y, 27, y, c, 1.2)
        names.append(cv.save("menubar-thickness" + state))
        cv = Canvas(32, 32); cv.rect(6, 11, 20, 25, c, 1.2); cv.line(6, 11, 12, 5, c, 1.2)
        cv.line(20, 11, 26, 5, c, 1.2); cv.line(12, 5, 26, 5, c, 1.2); cv.line(26, 5, 26, 19, c, 1.2)
        cv.line(20, 25, 26, 19, c, 1.2); names.append(cv.save("menubar-auxModel" + state))
        cv = Canvas(32, 32)
        for x0, y0 in ((5, 5), (18, 5), (5, 18), (18, 18)):
            cv.rect(x0, y0, x0 + 9, y0 + 9, c, 1.1)
        names.append(cv.save("menubar-layout" + state))
        cv = Canvas(32, 32); cv.line(7, 25, 23, 9, c, 1.6); cv.line(23, 9, 26, 6, c, 1.0)
        cv.line(5, 27, 9, 26, c, 1.0); cv.line(5, 27, 6, 23, c, 1.0); names.append(cv.save("menubar-edit" + state))
        cv = Canvas(32, 32); cv.rect(5, 5, 27, 11, c, 1.2)
        for x in (9, 16, 23):
            cv.line(x, 11, x, 27, c, 1.1)
        names.append(cv.save("menubar-support" + state))
        cv = Canvas(32, 32); cv.line(4, 16, 28, 16, c, 1.2); cv.rect(8, 6, 24, 26, c, 1.1)
        cv.line(24, 8, 8, 24, c, 0.8); names.append(cv.save("menubar-slice" + state))
    cv = Canvas(124, 20)
    for i in range(5):
        cv.fill(2 + i * 4, 16 - i * 3, 5 + i * 4, 18, (0, 163, 236, 255))
    names.append(cv.save("title-logo"))
    for face, letter in (("left", "L"), ("right", "R"), ("top", "T"), ("bottom", "B"), ("front", "F"), ("back", "K")):
        for cn in ("", "CN"):
            for hover, bg, fg in (("", (232, 238, 243, 255), (51, 51, 51, 255)),
                                  ("Hover", (183, 220, 240, 255), (0, 58, 92, 255))):
                cv = Canvas(64, 64, bg)
                cv.rect(0, 0, 63, 63, fg, 0.5)
                cv.text(letter, 22, 18, fg, 4)
                names.append(cv.save("view-" + face + cn + hover))
    with open(os.path.join(OUT, "main_images.qrc"), "w") as f:
        f.write("<RCC>\n  <qresource prefix=\"/\">\n")
        for n in names:
            f.write("    <file alias=\"%s\">%s.png</file>\n" % (n, n))
        f.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
