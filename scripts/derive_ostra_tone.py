#!/usr/bin/python3
"""Derives the Ostra tone network's transfer function by nodal analysis.

The network (node "in" driven by the signal, "out" the output, "gnd" ground):

    treble capacitor 680 pF        in - tt
    treble pot upper  Rtu          tt - out     (1 - t) * 250k
    treble pot lower  Rtl          out - bt     t * 250k
    slope resistor    47k          in - sl
    bass capacitor    22 nF        sl - bt
    mid capacitor     22 nF        sl - mw
    bass pot          Rb           bt - mt      l * 1M
    mid pot upper     Rmu          mt - mw      (1 - m) * 25k
    mid pot lower     Rml          mw - gnd     m * 25k
    master pot track  1M           out - gnd
    presence branch   Rp + 3.3 nF  out - pn - gnd   Rp = 22k + p * 100k

V_out / V_in = det(Y with the out column replaced by the source currents) / det(Y),
Y being the nodal admittance matrix of the inner nodes. Both determinants are
multilinear in the element admittances (sums over spanning trees), so multiplying
them by the product of all resistances leaves polynomials whose terms are positive
products of resistances and capacitances: no cancellation, and zero resistances
(pots at their ends) are fine.

Run:  /usr/bin/python3 scripts/derive_ostra_tone.py [--check]
Prints the C++ body used in dsp/OstraProcessorFilters.cpp (designToneNetwork);
--check prints the normalised coefficients for the reference knob settings.
"""
import struct
import sys

import sympy as sp

s = sp.Symbol('s')
Rtu, Rtl, Rb, Rmu, Rml, Rp = sp.symbols('Rtu Rtl Rb Rmu Rml Rp', nonnegative=True)
variables = [Rtu, Rtl, Rb, Rmu, Rml, Rp]

Ct = sp.Rational(680, 10**12)
Cb = sp.Rational(22, 10**9)
Cm = sp.Rational(22, 10**9)
Cp = sp.Rational(33, 10**10)
Rs = sp.Integer(47000)
Rv = sp.Integer(1000000)

# Elements as (node a, node b, admittance); resistances enter as 1/R.
elements = [
    ('in', 'tt', s * Ct),
    ('tt', 'out', 1 / Rtu),
    ('out', 'bt', 1 / Rtl),
    ('in', 'sl', 1 / Rs),
    ('sl', 'bt', s * Cb),
    ('sl', 'mw', s * Cm),
    ('bt', 'mt', 1 / Rb),
    ('mt', 'mw', 1 / Rmu),
    ('mw', 'gnd', 1 / Rml),
    ('out', 'gnd', 1 / Rv),
    ('out', 'pn', 1 / Rp),
    ('pn', 'gnd', s * Cp),
]
resistances = [Rtu, Rtl, Rs, Rb, Rmu, Rml, Rv, Rp]

nodes = ['tt', 'out', 'bt', 'sl', 'mw', 'mt', 'pn']
index = {n: i for i, n in enumerate(nodes)}
Y = sp.zeros(len(nodes), len(nodes))
I = sp.zeros(len(nodes), 1)  # source currents for V_in = 1
for a, b, y in elements:
    for n in (a, b):
        if n in index:
            Y[index[n], index[n]] += y
    if a in index and b in index:
        Y[index[a], index[b]] -= y
        Y[index[b], index[a]] -= y
    elif a == 'in' and b in index:
        I[index[b]] += y
    elif b == 'in' and a in index:
        I[index[a]] += y

scale = sp.Mul(*resistances)
Yn = Y.copy()
Yn[:, index['out']] = I
num = sp.expand(sp.cancel(Yn.det(method='berkowitz') * scale))
den = sp.expand(sp.cancel(Y.det(method='berkowitz') * scale))

# Remove the common factor so that den(0) is in ohms (master track plus the DC path).
d0 = sp.Poly(den, s).coeff_monomial(1)
target = Rv + Rtl + Rb + Rmu + Rml
factor = sp.cancel(d0 / target)
assert factor.free_symbols <= set(), f"unexpected common factor {factor}"
num = sp.expand(num / factor)
den = sp.expand(den / factor)

numP = sp.Poly(num, s)
denP = sp.Poly(den, s)
assert numP.degree() <= 4 and denP.degree() == 4


def cxx_poly(expr):
    """A sum of products of the resistance variables with double constants."""
    p = sp.Poly(sp.expand(expr), *variables)
    terms = []
    for monom, coeff in sorted(p.terms(), key=lambda mc: (sum(mc[0]), mc[0])):
        factors = [sp.Float(coeff, 17)]
        for var, power in zip(variables, monom):
            factors += [str(var)] * power
        c = factors[0]
        text = repr(float(c))
        if len(factors) > 1:
            text = ' * '.join([text] + [str(f) for f in factors[1:]])
        terms.append(text)
    return ' + '.join(terms) if terms else '0.0'


def wrapped(lhs, expr, width=110):
    """One C++ statement, terms wrapped at width with a hanging indent."""
    terms = expr.split(' + ')
    lines, line = [], f"    {lhs} = {terms[0]}"
    for term in terms[1:]:
        if len(line) + 3 + len(term) > width:
            lines.append(line)
            line = f"        + {term}"
        else:
            line += f" + {term}"
    lines.append(line + ';')
    return '\n'.join(lines)


def emit():
    for k in range(5):
        print(wrapped(f"num[{k}]", cxx_poly(numP.coeff_monomial(s**k))))
    for k in range(5):
        print(wrapped(f"den[{k}]", cxx_poly(denP.coeff_monomial(s**k))))


def f32(x):
    """x rounded to single precision."""
    return struct.unpack('f', struct.pack('f', float(x)))[0]


def check():
    def v_of(master):
        x = f32(min(max(master, 0.0), 1.0))
        a = f32(f32(f32(f32(1.0868) * x) * x) * x)
        b = f32(f32(f32(-0.5092) * x) * x)
        return float(f32(f32(a + b) + f32(f32(0.4224) * x)))

    def l_of(bass):
        a = float(bass)
        sq = float(f32(a * a))
        cu = float(f32(sq * a))
        c3 = float(f32(float(f32(1.3534)) * cu))
        return c3 - 0.403 * sq + 0.0496 * a

    for knobs in [(0.5,) * 5, (1.0,) * 5, (1.0, 0, 0, 0, 0)]:
        master, bass, mids, treble, presence = knobs
        v = v_of(master)
        l = l_of(bass)
        subs = {Rtu: (1 - treble) * 250000, Rtl: treble * 250000, Rb: l * 1e6,
                Rmu: (1 - mids) * 25000, Rml: mids * 25000, Rp: 22000 + presence * 100000}
        n = [float(numP.coeff_monomial(s**k).subs(subs)) * v * 0.3623188405797102 for k in range(5)]
        d = [float(denP.coeff_monomial(s**k).subs(subs)) for k in range(5)]
        print(knobs, ['%.10g' % (x / d[0]) for x in n], ['%.10g' % (x / d[0]) for x in d])


if __name__ == '__main__':
    if '--check' in sys.argv:
        check()
    else:
        emit()
