#!/usr/bin/env python3
"""Turns the 24-bit BMP pictures that the Windows screenshot program writes into PNG files
beside them (and removes the BMPs), with the standard library alone.

    tools/bmp_to_png.py FOLDER
"""
import pathlib
import struct
import sys
import zlib


def bmp_to_png(bmp: pathlib.Path) -> None:
    data = bmp.read_bytes()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24:
        raise SystemExit(f"{bmp}: {bits}-bit pictures are not handled")
    row_bytes = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = y if height < 0 else abs(height) - 1 - y  # BMP rows go bottom-up
        start = offset + source * row_bytes
        bgr = data[start:start + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(b"\x00" + bytes(rgb))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    bmp.with_suffix(".png").write_bytes(png)
    bmp.unlink()


if __name__ == "__main__":
    for picture in sorted(pathlib.Path(sys.argv[1]).glob("*.bmp")):
        bmp_to_png(picture)
