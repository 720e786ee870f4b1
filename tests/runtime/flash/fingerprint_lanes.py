#!/usr/bin/env python3
"""Expected lanes of the FingerprintHasher, computed from its formula alone.

  A = rotl64((A xor v) * 0x9E3779B97F4A7C15, 29)
  B = rotl64((B xor rotl64(v, 17)) * 0xC2B2AE3D27D4EB4F, 31)

Text is written in chunks of up to 8 UTF-8 bytes, each read little-endian, zero-padded at the
top, and written as chunk xor (chunk length << 59); a character is one chunk of its UTF-8 bytes.
Prints the rows of fingerprint_test.cpp's table.
"""

MASK = (1 << 64) - 1


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & MASK


def write(lanes, v):
    a, b = lanes
    a = rotl(((a ^ v) * 0x9E3779B97F4A7C15) & MASK, 29)
    b = rotl(((b ^ rotl(v, 17)) * 0xC2B2AE3D27D4EB4F) & MASK, 31)
    return a, b


def chunk(lanes, data):
    v = int.from_bytes(data, "little") ^ (len(data) << 59)
    return write(lanes, v)


def write_str(lanes, text):
    data = text.encode("utf-8")
    for i in range(0, len(data), 8):
        lanes = chunk(lanes, data[i:i + 8])
    return lanes


def write_char(lanes, c):
    return chunk(lanes, c.encode("utf-8"))


SEEDED = (0x243F6A8885A308D3 ^ 8, 0x13198A2E03707344 ^ (8 << 32))

ROWS = [
    ("words 1", (0, 0), [("w", 1)]),
    ("words 1 2", (0, 0), [("w", 1), ("w", 2)]),
    ("words 1 2 3", (0, 0), [("w", 1), ("w", 2), ("w", 3)]),
    ("word 0", (0, 0), [("w", 0)]),
    ("word max", (0, 0), [("w", MASK)]),
    ("seeded words", SEEDED, [("w", 1088), ("w", 612), ("w", 0x3FF0000000000000)]),
    ("empty text", (5, 7), [("s", "")]),
    ("7 bytes", (0, 0), [("s", "abcdefg")]),
    ("8 bytes", (0, 0), [("s", "abcdefgh")]),
    ("9 bytes", (0, 0), [("s", "abcdefghi")]),
    ("4-byte character", (0, 0), [("c", "\U0001F600")]),
    ("2-byte character", SEEDED, [("c", "\u00e9")]),
    ("formatted pieces", (0, 0), [("s", "Blur { q: "), ("s", "2"), ("s", " }")]),
]


def main():
    for name, seed, ops in ROWS:
        lanes = seed
        for kind, arg in ops:
            if kind == "w":
                lanes = write(lanes, arg)
            elif kind == "s":
                lanes = write_str(lanes, arg)
            else:
                lanes = write_char(lanes, arg)
        print(f'{{"{name}", 0x{lanes[0]:016X}ull, 0x{lanes[1]:016X}ull}},')


if __name__ == "__main__":
    main()
