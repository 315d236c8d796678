#!/usr/bin/env python3
"""Writes the small impulse-response fixtures of the cabinet tests into this folder.

Hand-made bytes, so each bad file is bad in exactly one known way. The FLAC file needs
the `flac` command-line encoder (Debian package "flac"); the others need only Python.
"""

import math
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 48000
FRAMES = 64
IMPULSE_AT = 5


def impulse_pcm16():
    return b"".join(struct.pack("<h", 16384 if i == IMPULSE_AT else 0) for i in range(FRAMES))


def wav_bytes(pcm, channels=1, rate=RATE, bits=16):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(pcm)) + pcm
    return b"RIFF" + struct.pack("<I", len(body)) + body


def extended80(value):
    # IEEE 754 80-bit extended, as AIFF stores its sample rate.
    exponent = int(math.floor(math.log2(value)))
    mantissa = int(value * (1 << (63 - exponent)))
    return struct.pack(">HQ", exponent + 16383, mantissa)


def aiff_bytes(pcm_le):
    pcm_be = b"".join(pcm_le[i + 1:i + 2] + pcm_le[i:i + 1] for i in range(0, len(pcm_le), 2))
    comm = struct.pack(">hIh", 1, FRAMES, 16) + extended80(RATE)
    ssnd = struct.pack(">II", 0, 0) + pcm_be
    body = b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    return b"FORM" + struct.pack(">I", len(body)) + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    pcm = impulse_pcm16()
    good = wav_bytes(pcm)
    write("impulse.aiff", aiff_bytes(pcm))
    write("text.wav", b"This is a text file that only pretends to be audio.\n")
    write("header-only.wav", wav_bytes(b""))
    write("truncated-header.wav", good[:20])
    # A format chunk that declares no channels and no sample rate.
    bad = bytearray(good)
    bad[22:24] = struct.pack("<H", 0)
    bad[24:28] = struct.pack("<I", 0)
    write("corrupt-header.wav", bytes(bad))
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "impulse.wav")
        with open(src, "wb") as f:
            f.write(good)
        subprocess.run(["flac", "--silent", "--force", "--no-padding", "-o", os.path.join(HERE, "impulse.flac"), src], check=True)


if __name__ == "__main__":
    main()
