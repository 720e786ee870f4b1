#!/usr/bin/env python3
"""Known-answer lanes for the filter memo's key, computed from the key formula alone.

Prints lane A and lane B for the inputs named in filter_cache_test.cpp (KeyLanesKnownAnswers)."""

M64 = (1 << 64) - 1
G = 0x9E3779B97F4A7C15
M = 0xC2B2AE3D27D4EB4F


def rotl(v, n):
    return ((v << n) | (v >> (64 - n))) & M64


def key(pixels, w, text):
    n = len(pixels)
    a = ((n << 32) | w) ^ 0x243F6A8885A308D3
    b = n ^ 0x13198A2E03707344
    # Eight lanes: word k feeds lane k mod 8, lane j starting from a + j*M; a last partial round
    # takes zero words in its empty places. The lanes fold into A (with G) and B (with M).
    words = n // 2
    padded = -(-words // 8) * 8
    lane = [(a + j * M) & M64 for j in range(8)]
    for k in range(padded):
        v = pixels[2 * k] | (pixels[2 * k + 1] << 32) if k < words else 0
        lane[k % 8] = rotl(((lane[k % 8] ^ v) * G) & M64, 29)
    for j in range(8):
        a = rotl(((a ^ lane[j]) * G) & M64, 29)
        b = rotl(((b ^ rotl(lane[j], 17)) * M) & M64, 29)
    if n % 2:
        p = pixels[-1]
        a = rotl(((a ^ p) * G) & M64, 29)
        b = rotl(((b ^ p) * M) & M64, 29)
    for c in text.encode():
        a = rotl(((a ^ c) * G) & M64, 29)
        b = rotl(((b ^ c ^ 0xFF) * M) & M64, 29)
    return a ^ (a >> 31), b ^ (b >> 33)


CASES = [
    ("empty list text, 3 pixels", [0xFF000000, 0x12345678, 0xDEADBEEF], 3, "[]"),
    ("4 pixels, a blur", [1, 2, 3, 4], 2, "[Blur { bx: 4.0, by: 4.0, q: 2 }]"),
    ("5 pixels ramp", [i * 0x01010101 for i in range(5)], 5, "x"),
    ("37 pixels: two full rounds, a partial one and the odd pixel", [i * 0x9E3779B1 & 0xFFFFFFFF for i in range(37)], 7, "[]"),
]

for name, px, w, text in CASES:
    a, b = key(px, w, text)
    print(f"{name}: 0x{a:016x}ull, 0x{b:016x}ull")
