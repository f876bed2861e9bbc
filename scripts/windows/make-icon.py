#!/usr/bin/env python3
"""Makes packaging/windows/pelun.ico from packaging/pelun.svg, the picture of
the Linux desktop entry: PNG images at 16, 20, 24, 32, 40, 48, 64 and 256
pixels (rsvg-convert) in one icon file. pelun.exe, its window, the Start-menu
shortcut, the installer and the uninstall entry show it.

    scripts/windows/make-icon.py
"""
import os
import struct
import subprocess
import sys

SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    svg = os.path.join(root, "packaging", "pelun.svg")
    out = os.path.join(root, "packaging", "windows", "pelun.ico")
    images = []
    for size in SIZES:
        png = subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), svg],
                             check=True, capture_output=True).stdout
        images.append((size, png))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, png in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(png for _, png in images))
    print(out)


if __name__ == "__main__":
    sys.exit(main())
