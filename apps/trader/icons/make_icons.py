#!/usr/bin/env python3
"""Draws the application icon (three rising candles on a dark rounded square) as PNGs."""
import struct, zlib, os

def png(size):
    px = bytearray()
    r = size * 0.2
    bars = [(0.22, 0.55, 0.78), (0.42, 0.40, 0.70), (0.62, 0.22, 0.60)]  # x, top, bottom
    w = 0.14
    for y in range(size):
        px.append(0)
        for x in range(size):
            fx, fy = (x + 0.5) / size, (y + 0.5) / size
            # rounded square mask
            dx = max(r - (x + 0.5), 0, (x + 0.5) - (size - r))
            dy = max(r - (y + 0.5), 0, (y + 0.5) - (size - r))
            inside = dx * dx + dy * dy <= r * r
            if not inside:
                px += b"\0\0\0\0"; continue
            c = (18, 24, 38, 255)
            for bx, top, bot in bars:
                if bx <= fx <= bx + w and top <= fy <= bot:
                    c = (34, 197, 94, 255)
                elif bx + w / 2 - 0.012 <= fx <= bx + w / 2 + 0.012 and top - 0.08 <= fy <= bot + 0.08:
                    c = (34, 197, 94, 255)
            px += bytes(c)
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(px), 9)) + chunk(b"IEND", b"")

here = os.path.dirname(os.path.abspath(__file__))
for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]:
    open(os.path.join(here, name), "wb").write(png(size))
open(os.path.join(here, "..", "public", "icon.png"), "wb").write(png(64))
