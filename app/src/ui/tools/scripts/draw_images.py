#!/usr/bin/env python3
"""Draws the tool column's images (button icons in four states, mirror and
rotation-step icons, layout strategy pictures, library placeholders) as PNG
files with nothing but the standard library, and writes the resource file
that compiles them in. Run it from anywhere; it writes into ../images."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "..", "scripts"))
import pngcanvas  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images")

STATES = {"": (85, 85, 85), "Press": (0, 163, 236), "Hover": (0, 120, 180), "Disable": (187, 187, 187)}
BLUE = (70, 114, 186, 255)
GREY = (150, 150, 150, 255)
LIGHT = (225, 225, 225, 255)


class Canvas(pngcanvas.Canvas):
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        super().__init__(w, h, bg, stroke=1.5)

    def save(self, name):
        return super().save(OUT, name)


def arrow(cv, x0, y0, x1, y1, c, r=1.5):
    cv.line(x0, y0, x1, y1, c, r)
    a = math.atan2(y1 - y0, x1 - x0)
    for d in (2.5, -2.5):
        cv.line(x1, y1, x1 - 6 * math.cos(a + d / 5), y1 - 6 * math.sin(a + d / 5), c, r)


def icon(base, c):
    cv = Canvas(48, 48, (255, 255, 255, 255))
    cv.rect(1, 1, 46, 46, c, 1.0)
    if base == "position":
        for dx, dy in ((0, -1), (0, 1), (-1, 0), (1, 0)):
            arrow(cv, 24, 24, 24 + 14 * dx, 24 + 14 * dy, c)
    elif base == "scale":
        cv.rect(10, 22, 26, 38, c); cv.rect(10, 10, 38, 38, c, 1.0); arrow(cv, 20, 28, 34, 14, c)
    elif base == "duplicate":
        cv.rect(10, 16, 30, 38, c); cv.rect(18, 9, 38, 31, c)
    elif base == "mirror":
        cv.line(24, 6, 24, 42, c, 1.0); cv.poly([(20, 12), (20, 36), (8, 36)], c); cv.poly([(28, 12), (28, 36), (40, 36)], c)
    elif base == "base":
        cv.poly([(12, 30), (24, 12), (36, 30)], c); cv.fill(8, 34, 40, 38, c)
    elif base == "layout":
        for x0, y0 in ((8, 8), (26, 8), (8, 26), (26, 26)):
            cv.rect(x0, y0, x0 + 13, y0 + 13, c)
    elif base == "hollow":
        cv.rect(8, 8, 40, 40, c); cv.rect(16, 16, 32, 32, c, 1.0)
    elif base == "split":
        cv.rect(8, 10, 20, 38, c); cv.rect(28, 10, 40, 38, c); cv.line(24, 6, 24, 42, c, 1.0)
    elif base == "hole":
        cv.rect(8, 8, 40, 40, c); cv.circle(24, 24, 7, c)
    elif base == "label":
        cv.line(12, 12, 36, 12, c); cv.line(24, 12, 24, 38, c)
    elif base == "cut":
        cv.circle(14, 34, 5, c); cv.circle(34, 34, 5, c); cv.line(17, 30, 34, 8, c); cv.line(31, 30, 14, 8, c)
    elif base == "dentalBase":
        cv.poly([(14, 10), (34, 10), (32, 28), (28, 38), (24, 28), (20, 38), (16, 28)], c); cv.fill(8, 40, 40, 43, c)
    elif base == "support":
        cv.rect(8, 8, 40, 16, c)
        for x in (14, 24, 34):
            cv.line(x, 16, x, 40, c)
    elif base == "supSetting" or base == "sliceSetting" or base == "raftSetting":
        cv.circle(24, 24, 10, c); cv.circle(24, 24, 4, c, 1.2)
        for a in range(0, 360, 45):
            cv.line(24 + 10 * math.cos(math.radians(a)), 24 + 10 * math.sin(math.radians(a)),
                    24 + 15 * math.cos(math.radians(a)), 24 + 15 * math.sin(math.radians(a)), c, 2.0)
        if base == "raftSetting":
            cv.fill(6, 42, 42, 44, c)
        if base == "sliceSetting":
            cv.line(6, 42, 42, 42, c, 1.0)
    elif base == "engineer":
        cv.circle(24, 16, 7, c); cv.circle(24, 42, 14, c, 1.5, 200, 340)
    return cv


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []
    bases = ["position", "scale", "duplicate", "mirror", "base", "layout", "hollow", "split", "hole", "label",
             "cut", "dentalBase", "support", "supSetting", "raftSetting", "sliceSetting", "engineer"]
    for state, rgb in STATES.items():
        c = rgb + (255,)
        for b in bases:
            names.append(icon(b, c).save("menu-" + b + state))
        cv = Canvas(18, 18)
        cv.poly([(2, 9), (9, 2), (16, 9)], c, 1.0); cv.rect(4, 9, 14, 16, c, 1.0)
        names.append(cv.save("menu-home" + state))
    for axis, pressed in ((a, p) for a in "XYZ" for p in ("", "_press")):
        c = BLUE if pressed else GREY
        cv = Canvas(25, 23)
        if axis == "Z":
            cv.line(2, 11, 23, 11, c, 0.8); cv.poly([(8, 9), (17, 9), (12, 2)], c, 1.0); cv.poly([(8, 13), (17, 13), (12, 20)], c, 1.0)
        else:
            cv.line(12, 1, 12, 22, c, 0.8); cv.poly([(10, 4), (10, 18), (2, 18)], c, 1.0); cv.poly([(14, 4), (14, 18), (22, 18)], c, 1.0)
        names.append(cv.save("mirror" + axis + pressed))
    colours = {"x": (234, 90, 90, 255), "y": (48, 206, 170, 255), "z": (75, 136, 236, 255)}
    for axis, c in colours.items():
        cv = Canvas(25, 25); cv.circle(12, 12, 8, c, 1.2, 30, 330); cv.line(6, 12, 18, 12, c, 1.2); cv.line(12, 6, 12, 18, c, 1.2)
        names.append(cv.save(axis + "_add"))
        cv = Canvas(25, 25); cv.circle(12, 12, 8, c, 1.2, 30, 330); cv.line(6, 12, 18, 12, c, 1.2)
        names.append(cv.save(axis + "_subtract"))
    # Platform margins: a platform with the four margins a to d marked.
    cv = Canvas(88, 65, (255, 255, 255, 255))
    cv.rect(4, 4, 83, 60, GREY, 1.0); cv.rect(16, 14, 71, 50, BLUE, 1.0)
    for x0, y0, x1, y1 in ((4, 32, 16, 32), (71, 32, 83, 32), (44, 4, 44, 14), (44, 50, 44, 60)):
        cv.line(x0, y0, x1, y1, BLUE, 0.8)
    names.append(cv.save("layout-offset"))
    for kind in ("contour", "box"):
        for strategy in ("Center", "X", "Y"):
            cv = Canvas(80, 52, (255, 255, 255, 255))
            cv.rect(2, 2, 77, 49, GREY, 0.8)
            if strategy == "Center":
                spots = [(30, 17), (41, 17), (30, 28), (41, 28)]
            elif strategy == "X":
                spots = [(6, 20), (17, 20), (28, 20), (39, 20)]
            else:
                spots = [(34, 5), (34, 16), (34, 27), (34, 38)]
            for x, y in spots:
                if kind == "box":
                    cv.fill(x, y, x + 9, y + 9, BLUE)
                else:
                    cv.circle(x + 4.5, y + 4.5, 4, BLUE, 1.2)
            names.append(cv.save("layout-" + kind + strategy))
    for suffix in ("", "-en"):
        cv = Canvas(140, 180, (245, 245, 245, 255))
        cv.rect(30, 40, 110, 120, LIGHT, 2.0)
        for i in range(3):
            cv.circle(50 + 20 * i, 150, 5, GREY if suffix else BLUE, 2.0)
        cv.line(50, 80, 90, 80, GREY, 2.0); cv.line(70, 60, 70, 100, GREY, 2.0)
        names.append(cv.save("auxModel-prepare" + suffix))
    with open(os.path.join(OUT, "tools.qrc"), "w") as f:
        f.write("<RCC>\n  <qresource prefix=\"/\">\n")
        for n in names:
            f.write("    <file alias=\"%s\">%s.png</file>\n" % (n, n))
        f.write("  </qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
