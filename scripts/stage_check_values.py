#!/usr/bin/env python3
"""Check values of the Zumet, Kelvo and Ostra tube stages, for tests/StageCheckValuesTest.cpp.

Evaluates each stage in double precision from its constants as the circuit model gives them (the
decimal strings below, typed in from the model's description, not read from the C++ sources; the
model holds them as single-precision values, so each is first rounded to the nearest float), at
a fixed set of inputs, with the exponents clipped to [-70, 70] as the models do. Prints one C++
table row per value: the stage, the input, the output and a tolerance.

The tolerance admits what single precision does to the formula's operations and exponentials:
two ulps of the size of its terms (the vector layer's two instruction sets stay within 1.6 half
ulps). A constant changed in one of its digits moves the output by more than that, except where
the stage is all but insensitive to it (a clipped exponent, or the last digit of a constant
whose effect stays below single precision's resolution).

Usage: python3 scripts/stage_check_values.py > table.txt
"""
import math
import struct

# form A: y = (p*exp(k1*x) + q) / (exp(k2*x) + r) + y0; constants k1, p, q, k2, r, y0
ZUMET = {
    "Zumet stage 1": ("0.021666", "-0.3919642", "-1.89828e-05", "-2.470355", "0.2986692", "1.5584"),
    "Zumet stage 2": ("0.011617", "-1.424112", "1.018676", "-18.75889", "0.3023978", "1.553595"),
    "Zumet stage 3": ("-0.071956", "0.128085", "-0.532154", "-6.158541", "0.3309047", "1.54558"),
    "Zumet push-pull A": ("-0.33369", "0.1236393", "-0.3006323", "-4.098952", "0.4324837", "1.126488"),
    "Zumet push-pull B": ("-0.332994", "0.1385152", "-0.3502589", "-4.009726", "0.4789634", "1.176185"),
}
KELVO = {
    "Kelvo stage 1": ("4.273034", "2.376826", "-0.8403984", "4.244705", "1.924518", "-5.284036"),
    "Kelvo stage 2": ("0.709048", "1.654465", "-4.856469", "14.55219", "0.2929398", "3.899384"),
    "Kelvo stage 3": ("-0.8469065", "0.1095588", "-0.5306475", "-26.61077", "0.7730272", "1.562161"),
    "Kelvo stage 4": ("6.842182", "33.28498", "94.53419", "6.822067", "2.947297", "-34.9715"),
    "Kelvo stage 5": ("-0.076182", "-12.9033", "12.27605", "1.354865", "1.338391", "1.502032"),
    "Kelvo push-pull A": ("0.062583", "0.01283232", "-0.0517003", "4.781229", "0.08215695", "0.875152"),
    "Kelvo push-pull B": ("-4.739058", "0.1435153", "7.75624", "-4.808868", "12.69545", "0.25328"),
}
# Ostra: form A as above; form B: y = 1 / (p*exp(k2*exp(k1*x)) + q) + y0, constants k1, k2, p, q, y0.
# Each stage with inputs of the size it meets (the power stages around their bias).
OSTRA_A = {
    "Ostra stage 1": (("-7.598702e-05", "14264.25", "-14582.49", "-1.056801", "1.172508", "338.1814"),
                      (-2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0)),
    "Ostra stage 2": (("-1.124075e-05", "2834.949", "-3039.106", "-0.9143377", "0.7916137", "392.2321"),
                      (-10.0, -3.0, -1.0, 0.0, 1.0, 3.0, 10.0)),
    "Ostra stage 4": (("5.87014e-06", "-19952.65", "19797.28", "-1.511446", "0.6975189", "305.4461"),
                      (-10.0, -3.0, -1.0, 0.0, 1.0, 3.0, 10.0)),
    "Ostra driver A": (("-0.09421528", "-1.403246", "-241.9383", "-0.4563958", "1.269067", "391.0842"),
                       (-10.0, -3.0, -1.0, 0.0, 1.0, 3.0, 10.0)),
    "Ostra power": (("0.03275178", "0.1402114", "-0.7357754", "0.07749889", "0.9325232", "0.7805208"),
                    (-70.0, -50.0, -38.02049, -30.0, -10.0, 0.0)),
}
OSTRA_B = {
    "Ostra stage 3": (("-0.03210391", "-2.902916", "7.909217e-06", "0.0002005885", "-4586.832"),
                      (-20.0, -5.0, -1.0, 0.0, 1.0, 5.0, 20.0)),
    "Ostra driver B": (("-0.4302274", "-0.1185207", "-0.04771594", "0.05270756", "177.6271"),
                       (-5.0, -2.0, -1.0, 0.0, 1.0, 2.0, 5.0)),
}
MULTIPLIER = {"Zumet": "0.82", "Kelvo": "-1.8"}
INPUTS = (-2.0, -1.0, -0.5, -0.1, 0.0, 0.1, 0.5, 1.0, 2.0)
EPS = 2.0 ** -24  # half an ulp of float, relative


def single(text):
    """The constant as the single-precision value the model holds."""
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def clip(v):
    return min(max(v, -70.0), 70.0)


def form_a(c, x):
    k1, p, q, k2, r, y0 = c
    return (p * math.exp(clip(k1 * x)) + q) / (math.exp(clip(k2 * x)) + r) + y0


def magnitude(c, x):
    """Size of the terms single precision rounds: numerator, denominator quotient and offset."""
    k1, p, q, k2, r, y0 = c
    u = abs(p * math.exp(clip(k1 * x))) + abs(q)
    return u / abs(math.exp(clip(k2 * x)) + r) + abs(y0)


def form_b(c, x):
    k1, k2, p, q, y0 = c
    return 1.0 / (p * math.exp(clip(k2 * math.exp(clip(k1 * x)))) + q) + y0


def magnitude_b(c, x):
    """As magnitude, with the inner exponential's rounding carried through the outer one."""
    k1, k2, p, q, y0 = c
    inner = k2 * math.exp(clip(k1 * x))
    outer = p * math.exp(clip(inner))
    den = abs(outer + q)
    return (2.0 + abs(inner)) * (abs(outer) + abs(q)) / den / den + abs(y0)


def row(name, x, y, tol):
    print('    { "%s", %.9g, %.17g, %.3g },' % (name, x, y, tol))


def main():
    for table in (ZUMET, KELVO):
        for name, text in table.items():
            c = tuple(single(v) for v in text)
            for x in INPUTS:
                row(name, x, form_a(c, x), 4 * EPS * magnitude(c, x))
    for name, (text, inputs) in OSTRA_A.items():
        c = tuple(single(v) for v in text)
        for x in inputs:
            x = single(x)
            row(name, x, form_a(c, x), 4 * EPS * magnitude(c, x))
    for name, (text, inputs) in OSTRA_B.items():
        c = tuple(single(v) for v in text)
        for x in inputs:
            row(name, x, form_b(c, x), 4 * EPS * magnitude_b(c, x))
    for model, table in (("Zumet", ZUMET), ("Kelvo", KELVO)):
        a = tuple(single(v) for v in table[model + " push-pull A"])
        b = tuple(single(v) for v in table[model + " push-pull B"])
        m = single(MULTIPLIER[model])
        for x in INPUTS:
            y = (form_a(a, x) - form_a(b, -x)) * m
            row(model + " push-pull", x, y, 4 * EPS * abs(m) * (magnitude(a, x) + magnitude(b, -x) + abs(y)))


if __name__ == "__main__":
    main()
