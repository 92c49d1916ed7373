#!/usr/bin/env python3
"""Draws the program's icon (src/gui/vantrel-update-gui.svg in its main shapes) into a Windows
.ico with 16, 24, 32, 48 and 64 pixel images, for the Windows window's resources.

    tools/make_icon.py src/gui_win32/vantrel-update-gui.ico
"""
import math
import struct
import sys


def rounded_rect(x, y, left, top, w, h, r):
    cx = min(max(x, left + r), left + w - r)
    cy = min(max(y, top + r), top + h - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and left <= x <= left + w and top <= y <= top + h


def near_segment(x, y, a, b, width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2


def mix(c1, c2, t):
    return tuple(int(a + (b - a) * t) for a, b in zip(c1, c2))


def colour_at(x, y):
    """The icon's colour (r, g, b, a) at a point of its 64 x 64 design."""
    curve = [(17, 32), (23, 26), (28, 29), (34, 20), (39, 24), (47, 17)]
    arrow = [((48, 40), (48, 52)), ((42.5, 47), (48, 53)), ((53.5, 47), (48, 53))]
    if math.hypot(x - 48, y - 48) <= 13:
        if any(near_segment(x, y, a, b, 3.2) for a, b in arrow):
            return (255, 255, 255, 255)
        return (243, 156, 18, 255)
    if math.hypot(x - 48, y - 48) <= 14:
        return (255, 255, 255, 255)
    if any(near_segment(x, y, curve[i], curve[i + 1], 2.2) for i in range(len(curve) - 1)):
        return (30, 132, 73, 255)
    if rounded_rect(x, y, 14, 14, 36, 24, 2.5):
        return mix((232, 246, 238), (196, 230, 210), (y - 14) / 24) + (255,)
    if math.hypot(x - 19, y - 47) <= 3:
        return (46, 204, 113, 255)
    if rounded_rect(x, y, 26, 45, 18, 4, 2):
        return (149, 165, 166, 255)
    if rounded_rect(x, y, 8, 8, 48, 50, 7):
        return mix((79, 109, 138), (44, 62, 80), (y - 8) / 50) + (255,)
    if rounded_rect(x, y, 29, 2, 6, 8, 1.5):
        return (127, 140, 141, 255)
    return (0, 0, 0, 0)


def image(size, samples=4):
    """BGRA rows bottom-up, each pixel the average of samples x samples points."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 64 / size
                    y = (py + (sy + 0.5) / samples) * 64 / size
                    r, g, b, a = colour_at(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha:
                r, g, b = (acc[i] / acc[3] for i in range(3))
            else:
                r = g = b = 0
            row += bytes((int(b), int(g), int(r), int(alpha)))
        rows.append(bytes(row))
    return b"".join(reversed(rows))


def entry(size):
    pixels = image(size)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + pixels + bytes(mask_row * size)


def main(path):
    sizes = [16, 24, 32, 48, 64]
    images = [entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
