#!/usr/bin/python3
"""Makes the GIF fixtures of the GIF raster reader tests and their expected indices.

How they were made: run once with Debian's interpreter and Debian's Pillow
(package python3-pil, version 9.4.0), from this folder:

    apt-get install python3-pil
    /usr/bin/python3 make_fixtures.py

The tests do not need Pillow: the GIFs and the expected index files are
committed beside this script. Every fixture is read back with Pillow's own GIF
decoder and compared with the indices it was made from, so the expected files
rest on an outside decoder as well as on the encoder.

Files:
- palette16.gif: 23 x 17 pixels, a 16-entry global colour table and LZW minimum
  code size 4 (clear code 16, end code 17), written by Pillow, not interlaced.
- indices256.gif: 100 x 70 pixels, 256 colours, written by Pillow, not
  interlaced; smooth ramps, flat areas and noise, so that the code table fills,
  the code width reaches 12 bits and the encoder sends clear codes. Holds the
  indices 0, 127, 128, 250, 251 and 255.
- indices256_interlaced.gif: the same pixels written by Pillow interlaced; its
  expected indices are those of indices256.txt.
- full_table.gif: 90 x 80 pixels encoded by the small LZW encoder below, which
  never sends a clear code after the first: noise fills the table to 4096
  entries, the remaining codes stay 12 bits wide, and the last rows repeat the
  strings of the last entries so that codes 4093 to 4095 are used.
Each <name>.txt holds "width height" on its first line and then the palette
index of every pixel, one image row a line, top row first.
"""

import io
import os
import random
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def write_expected(name, width, height, pixels):
    with open(path(name + ".txt"), "w") as f:
        f.write("%d %d\n" % (width, height))
        for r in range(height):
            f.write(" ".join(str(v) for v in pixels[r * width:(r + 1) * width]) + "\n")


def check_with_pillow(name, width, height, pixels):
    with Image.open(path(name + ".gif")) as im:
        assert im.size == (width, height), (name, im.size)
        assert im.mode == "P", (name, im.mode)
        assert list(im.getdata()) == pixels, name


def save_with_pillow(name, width, height, pixels, colours, interlace, expected):
    im = Image.new("P", (width, height))
    palette = []
    for i in range(colours):
        palette += [i * 255 // max(colours - 1, 1), (i * 7) % 256, 255 - i * 255 // max(colours - 1, 1)]
    im.putpalette(palette)
    im.putdata(pixels)
    im.save(path(name + ".gif"), interlace=interlace, optimize=False)
    if expected:
        write_expected(name, width, height, pixels)
    check_with_pillow(name, width, height, pixels)


def palette16():
    # Pillow always writes 8-bit LZW codes, so this one comes from the encoder below.
    width, height = 23, 17
    pixels = [((r * 3 + c) // 4) % 16 for r in range(height) for c in range(width)]
    write_own_gif("palette16", width, height, pixels, 4)


def indices256():
    width, height = 100, 70
    rng = random.Random(20240611)
    pixels = []
    for r in range(height):
        for c in range(width):
            if r < 20:
                v = (r * width + c) % 256  # every index, ramps
            elif r < 30:
                v = 127 if c < 50 else 128  # flat areas: long runs
            elif r < 35:
                v = (0, 127, 128, 250, 251, 255)[c % 6]
            else:
                v = rng.randrange(256)  # noise fills the code table
            pixels.append(v)
    save_with_pillow("indices256", width, height, pixels, 256, False, True)
    save_with_pillow("indices256_interlaced", width, height, pixels, 256, True, False)
    # The interlace flag must really be set in the second file only.
    for name, flag in (("indices256", 0), ("indices256_interlaced", 0x40)):
        data = open(path(name + ".gif"), "rb").read()
        pos = data.index(b"\x2c", 13 + 256 * 3)
        assert data[pos + 9] & 0x40 == flag, name


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def put(self, code, width):
        self.acc |= code << self.bits
        self.bits += width
        while self.bits >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.bits -= 8

    def finish(self):
        if self.bits:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def lzw_without_later_clears(pixels, min_size):
    """Plain GIF LZW; one clear code at the start and none when the table is full."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code, width = end + 1, min_size + 1
    w = BitWriter()
    w.put(clear, width)
    current = b""
    used_when_full = set()  # codes sent after the table was full
    for p in pixels:
        candidate = current + bytes([p])
        if candidate in table:
            current = candidate
            continue
        w.put(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            # The decoder adds each entry one code later than this encoder,
            # so it needs the wider codes once our table holds 2^width + 1.
            if next_code == (1 << width) + 1 and width < 12:
                width += 1
        else:
            used_when_full.add(table[current])
        current = bytes([p])
    w.put(table[current], width)
    w.put(end, width)
    return w.finish(), used_when_full, {code: text for text, code in table.items()}


def write_own_gif(name, width, height, pixels, min_size, codes_to_use=()):
    """A GIF89a file with a global table of 2^min_size colours and one image."""
    data, used_when_full, _ = lzw_without_later_clears(pixels, min_size)
    assert bool(used_when_full) == (name == "full_table"), name
    assert set(codes_to_use) <= used_when_full, name
    out = io.BytesIO()
    out.write(b"GIF89a")
    out.write(struct.pack("<HHBBB", width, height, 0xF0 | (min_size - 1), 0, 0))
    for i in range(1 << min_size):
        out.write(bytes([i, 255 - i, (i * 3) % 256]))
    out.write(b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0))
    out.write(bytes([min_size]))
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.write(bytes([len(chunk)]) + chunk)
    out.write(b"\x00;")
    with open(path(name + ".gif"), "wb") as f:
        f.write(out.getvalue())
    write_expected(name, width, height, pixels)
    check_with_pillow(name, width, height, pixels)


def full_table():
    # Noise fills the table; the rows after it repeat the strings of the last
    # codes the table took in, so that the decoder must use entry 4095 too.
    width, height = 90, 80
    rng = random.Random(7)
    noise = [rng.randrange(256) for _ in range(width * 60)]
    strings = lzw_without_later_clears(noise, 8)[2]
    tail = []
    while len(tail) < width * (height - 60):
        tail += list(strings[4095]) + list(strings[4094]) + list(strings[4093])
    pixels = noise + tail[:width * (height - 60)]
    write_own_gif("full_table", width, height, pixels, 8, (4093, 4094, 4095))


if __name__ == "__main__":
    palette16()
    indices256()
    full_table()
