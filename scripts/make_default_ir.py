#!/usr/bin/env python3
"""Generates Trubaxon's default speaker-cabinet impulse response.

The cabinet is our own design, built from textbook parts so that it can be
regenerated and changed by anyone:

  * a few sparse early reflections (the baffle edges and the back panel),
    kept small enough (sum of |gain| < 1) that the whole response stays
    minimum phase;
  * a chain of second-order IIR sections (RBJ audio-EQ cookbook forms):
    the closed-back low end (high-pass near 70 Hz with a resonance near
    105 Hz), a shallow dip near 450 Hz, the presence region near 2.6 kHz,
    a narrow cone break-up notch near 4 kHz, and a steep sixth-order
    roll-off from about 5 kHz;
  * a raised-cosine fade over the last 30 ms so the truncation is silent.

All sections have their poles and zeros inside (or on) the unit circle, so
the impulse response is minimum phase up to the reflections.

The output is a 48 kHz, mono, 24-bit PCM WAV of 150 ms. Pure Python (no
numpy), deterministic: running it twice gives the same bytes.

    scripts/make_default_ir.py [OUTPUT.wav] [--report]
"""

import cmath
import math
import os
import struct
import sys
import wave

SAMPLE_RATE = 48000
LENGTH_SECONDS = 0.150
FADE_SECONDS = 0.030
PEAK = 0.8  # about -2 dBFS
DEFAULT_NAME = "Trubaxon Default Cab.wav"

# (delay in ms, gain): the direct sound is 1 at 0 ms.
REFLECTIONS = [(0.37, 0.16), (0.83, -0.11), (1.9, 0.07), (3.4, -0.045), (5.3, 0.025)]


def peaking(f0, gain_db, q, fs=SAMPLE_RATE):
    a = 10.0 ** (gain_db / 40.0)
    w0 = 2.0 * math.pi * f0 / fs
    alpha = math.sin(w0) / (2.0 * q)
    cw = math.cos(w0)
    return ([1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a],
            [1.0 + alpha / a, -2.0 * cw, 1.0 - alpha / a])


def lowpass(f0, q, fs=SAMPLE_RATE):
    w0 = 2.0 * math.pi * f0 / fs
    alpha = math.sin(w0) / (2.0 * q)
    cw = math.cos(w0)
    return ([(1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0],
            [1.0 + alpha, -2.0 * cw, 1.0 - alpha])


def highpass(f0, q, fs=SAMPLE_RATE):
    w0 = 2.0 * math.pi * f0 / fs
    alpha = math.sin(w0) / (2.0 * q)
    cw = math.cos(w0)
    return ([(1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0],
            [1.0 + alpha, -2.0 * cw, 1.0 - alpha])


SECTIONS = [
    highpass(70.0, 0.85),          # closed-back cabinet: the low end stops below ~70 Hz
    peaking(105.0, 5.0, 1.4),      # cabinet and cone resonance
    peaking(450.0, -3.5, 0.9),     # a little less box in the low mids
    peaking(1200.0, 1.5, 0.8),
    peaking(2600.0, 6.0, 1.3),     # presence
    peaking(4000.0, -4.0, 3.0),    # cone break-up notch
    lowpass(5200.0, 0.5176),       # sixth-order Butterworth roll-off from 5.2 kHz
    lowpass(5200.0, 0.7071),
    lowpass(5200.0, 1.9319),
]


def biquad(x, b, a):
    b0, b1, b2 = (v / a[0] for v in b)
    a1, a2 = a[1] / a[0], a[2] / a[0]
    x1 = x2 = y1 = y2 = 0.0
    y = []
    for v in x:
        out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1 = x1, v
        y2, y1 = y1, out
        y.append(out)
    return y


def make_ir():
    n = int(round(LENGTH_SECONDS * SAMPLE_RATE))
    h = [0.0] * n
    h[0] = 1.0
    for ms, g in REFLECTIONS:
        h[int(round(ms * 1e-3 * SAMPLE_RATE))] += g
    for b, a in SECTIONS:
        h = biquad(h, b, a)
    fade = int(round(FADE_SECONDS * SAMPLE_RATE))
    for i in range(fade):
        h[n - fade + i] *= 0.5 * (1.0 + math.cos(math.pi * (i + 1) / fade))
    peak = max(abs(v) for v in h)
    return [v * PEAK / peak for v in h]


def write_wav(path, samples):
    frames = bytearray()
    full = (1 << 23) - 1
    for v in samples:
        q = max(-full - 1, min(full, int(round(v * full))))
        frames += struct.pack("<i", q)[:3]
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(3)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(bytes(frames))


def magnitude_db(h, f):
    z = cmath.exp(-2j * math.pi * f / SAMPLE_RATE)
    acc, zk = 0j, 1 + 0j
    for v in h:
        acc += v * zk
        zk *= z
    return 20.0 * math.log10(max(abs(acc), 1e-12))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    args = [a for a in argv if not a.startswith("--")]
    out = args[0] if args else os.path.join(here, "..", "resources", "ir", DEFAULT_NAME)
    h = make_ir()
    write_wav(out, h)
    print(f"wrote {out}: {len(h)} samples at {SAMPLE_RATE} Hz, {os.path.getsize(out)} bytes")
    if "--report" in argv:
        ref = magnitude_db(h, 1000.0)
        for f in (40, 70, 105, 200, 450, 1000, 2600, 4000, 5000, 7000, 10000, 15000):
            print(f"{f:6d} Hz  {magnitude_db(h, f) - ref:7.2f} dB re 1 kHz")


if __name__ == "__main__":
    main(sys.argv[1:])
