#!/usr/bin/env python3
"""Writes data/thermo_bismuth.inp: the bismuth product species NASA's thermo.inp lacks.

Run from anywhere:  python3 tools/bismuth_thermo.py [output path]
Standard library only. It prints the checks it makes (fit errors, h(298.15) against the heat of
formation, Gibbs energies of neighbouring phases at their transition temperatures).

How the records are made
- Gases: ideal-gas functions at 1 bar from spectroscopic constants (atomic levels, diatomic
  vibration-rotation levels summed to the dissociation limit, rigid-rotor harmonic-oscillator for
  BiCl3), then a NASA 9-coefficient fit on 200-1000 and 1000-6000 K: least squares on cp/R, h/RT
  and s/R together, h(298.15) held at the heat of formation and s(298.15) at the computed entropy,
  cp, h and s continuous at 1000 K.
- BiCl3 gas and the condensed phases: the Maier-Kelley form cp = a + bT + c/T^2 (cal/(mol K)) of
  the mining bureau's tables, turned into a1 = c, a3 = a, a4 = b over R; b1 holds h(298.15) at the
  heat of formation (for the phase stable at 298.15 K) and b2 the entropy at 298.15 K. A phase
  above a transition takes h and s of the phase below at the transition temperature, plus the
  transition enthalpy and enthalpy/temperature, so both phases have the same Gibbs energy there.
- Four rows are fixed and written as given: Bi gas (both intervals), Bi(cr) and Bi2O3(d). The Bi
  gas fit computed here from the atomic levels is printed beside the fixed one as a check.

Units: the fits are in R = 8.31451 J/(mol K), the constant of NASA's thermo.inp; 1 cal = 4.184 J.
"""

import math
import os
import sys
from decimal import Decimal, getcontext

R_FIT = 8.31451  # J/(mol K), the constant the coefficients are reduced with
R_EXACT = 8.314462618  # J/(mol K), for the statistical mechanics
CAL = 4.184
T_REF = 298.15
P_STANDARD = 1.0e5  # Pa

H_PLANCK = 6.62607015e-34
K_BOLTZMANN = 1.380649e-23
C_CM = 2.99792458e10  # speed of light, cm/s
AMU = 1.66053906660e-27
C2 = H_PLANCK * C_CM / K_BOLTZMANN  # second radiation constant, cm K

MASS = {"BI": 208.9804, "O": 15.9994, "CL": 35.453}

# ---------------------------------------------------------------------------------------------
# Source data. Wave numbers in cm-1, lengths in angstrom, heats of formation in J/mol as the
# records list them, heat capacities in cal/(mol K) as the bulletins give them.

# Bi atom: 6p3 and 6p2 7s levels (Moore, Atomic Energy Levels vol. III), (energy, 2J+1).
BI_LEVELS = [(0.0, 4), (11419.04, 4), (15437.70, 6), (21660.91, 2), (32588.22, 2), (33164.77, 4)]

# Diatomics (Huber and Herzberg, Constants of Diatomic Molecules, 1979): electronic states as
# (Te, degeneracy); one set of vibration-rotation constants for all states of a molecule.
DIATOMICS = {
    "Bi2": dict(atoms=("BI", "BI"), symmetry=2, states=[(0.0, 1)], we=172.71, wexe=0.341, be=0.022737,
                alpha=0.0000540, d0=16370.0),
    "BiO": dict(atoms=("BI", "O"), symmetry=1, states=[(0.0, 2), (7089.0, 2)], we=692.4, wexe=5.10, be=0.3035,
                alpha=0.00220, d0=28000.0),
    "BiCL": dict(atoms=("BI", "CL"), symmetry=1, states=[(0.0, 1)], we=308.0, wexe=0.96, be=0.0918,
                 alpha=0.00033, d0=24000.0),
}

# BiCl3: C3v pyramid, r(Bi-Cl) and Cl-Bi-Cl angle from electron diffraction; fundamentals (wave
# number, degeneracy) from the gas-phase infrared and Raman spectra.
BICL3 = dict(r=2.423, angle=97.5, symmetry=3,
             modes=[(342.0, 1), (123.0, 1), (322.0, 2), (107.0, 2)])

# ---------------------------------------------------------------------------------------------
# Statistical mechanics: ln Q(T) of the internal degrees of freedom, and cp, h - h(0), s per mole.


def ln_q_levels(levels, t):
    return math.log(sum(g * math.exp(-C2 * e / t) for e, g in levels))


def ln_q_diatomic(data, t):
    total = 0.0
    for te, degeneracy in data["states"]:
        v = 0
        g0 = data["we"] * 0.5 - data["wexe"] * 0.25
        while True:
            gv = data["we"] * (v + 0.5) - data["wexe"] * (v + 0.5) ** 2 - g0
            if gv > data["d0"] or (v > 0 and gv <= previous):
                break
            bv = data["be"] - data["alpha"] * (v + 0.5)
            x = C2 * bv / t
            rotation = (1.0 / (data["symmetry"] * x)) * (1 + x / 3 + x * x / 15)
            total += degeneracy * math.exp(-C2 * (te + gv) / t) * rotation
            previous = gv
            v += 1
    return math.log(total)


def bicl3_rotational_constants():
    m_bi, m_cl = MASS["BI"] * AMU, MASS["CL"] * AMU
    r = BICL3["r"] * 1e-10
    chlorine_distance = 2 * r * math.sin(math.radians(BICL3["angle"]) / 2)
    rho = chlorine_distance / math.sqrt(3)  # radius of the Cl triangle
    depth = math.sqrt(r * r - rho * rho)  # Cl plane below Bi
    centre = 3 * m_cl * depth / (m_bi + 3 * m_cl)  # centre of mass below Bi
    i_axis = 3 * m_cl * rho * rho
    i_perpendicular = m_bi * centre**2 + 3 * m_cl * (depth - centre) ** 2 + 1.5 * m_cl * rho * rho
    to_cm = lambda i: H_PLANCK / (8 * math.pi**2 * C_CM * i)
    return to_cm(i_perpendicular), to_cm(i_perpendicular), to_cm(i_axis)


def ln_q_bicl3(t):
    a, b, c = bicl3_rotational_constants()
    rotation = math.sqrt(math.pi) / BICL3["symmetry"] * (t / C2) ** 1.5 / math.sqrt(a * b * c)
    vibration = sum(-g * math.log(1 - math.exp(-C2 * w / t)) for w, g in BICL3["modes"])
    return math.log(rotation) + vibration


def ideal_gas(ln_q, mass, t):
    """cp, h - h(0), s at t (J/mol, J/(mol K)) from ln Q of the internal motions."""
    step = 1e-3  # in ln T
    u = math.log(t)
    f = lambda x: ln_q(math.exp(x))
    f0, fp, fm = f(u), f(u + step), f(u - step)
    first = (fp - fm) / (2 * step)  # T dlnQ/dT
    second = (fp - 2 * f0 + fm) / step**2
    m = mass * AMU
    translation = math.log((2 * math.pi * m * K_BOLTZMANN * t / H_PLANCK**2) ** 1.5 * K_BOLTZMANN * t / P_STANDARD)
    cp = R_EXACT * (2.5 + first + second)
    h = R_EXACT * t * (2.5 + first)
    s = R_EXACT * (translation + 2.5 + f0 + first)
    return cp, h, s


# ---------------------------------------------------------------------------------------------
# The NASA 9-coefficient form (in units of R) and the fits.


def nasa_eval(a, t):
    a1, a2, a3, a4, a5, a6, a7, b1, b2 = a
    cp = a1 / t**2 + a2 / t + a3 + a4 * t + a5 * t**2 + a6 * t**3 + a7 * t**4
    h = (-a1 / t + a2 * math.log(t) + a3 * t + a4 * t**2 / 2 + a5 * t**3 / 3 + a6 * t**4 / 4 + a7 * t**5 / 5
         + b1)
    s = (-a1 / (2 * t**2) - a2 / t + a3 * math.log(t) + a4 * t + a5 * t**2 / 2 + a6 * t**3 / 3 + a7 * t**4 / 4
         + b2)
    return cp, h, s  # cp/R, h/R (K), s/R


def rows_cp(t):
    return [t**-2, t**-1, 1.0, t, t**2, t**3, t**4, 0.0, 0.0]


def rows_h_over_t(t):  # h/(R T)
    return [-(t**-2), math.log(t) / t, 1.0, t / 2, t**2 / 3, t**3 / 4, t**4 / 5, 1 / t, 0.0]


def rows_s(t):
    return [-(t**-2) / 2, -1 / t, math.log(t), t, t**2 / 2, t**3 / 3, t**4 / 4, 0.0, 1.0]


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting in 80-digit decimals: the normal equations of
    these polynomial fits are too ill-conditioned for doubles."""
    getcontext().prec = 80
    n = len(vector)
    a = [[Decimal(x) for x in row] + [Decimal(vector[i])] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(col + 1, n):
            factor = a[r][col] / a[col][col]
            if factor:
                for k in range(col, n + 1):
                    a[r][k] -= factor * a[col][k]
    x = [Decimal(0)] * n
    for r in range(n - 1, -1, -1):
        x[r] = (a[r][n] - sum(a[r][k] * x[k] for k in range(r + 1, n))) / a[r][r]
    return [float(v) for v in x]


def constrained_least_squares(rows, targets, constraints):
    """min |A x - b|^2 subject to C x = d, through the KKT system."""
    n = len(rows[0])
    normal = [[sum(row[i] * row[j] for row in rows) for j in range(n)] for i in range(n)]
    right = [sum(row[i] * b for row, b in zip(rows, targets)) for i in range(n)]
    m = len(constraints)
    kkt = [normal[i] + [c[0][i] for c in constraints] for i in range(n)]
    kkt += [list(c[0]) + [0.0] * m for c in constraints]
    return solve(kkt, right + [c[1] for c in constraints])[:n]


def fit_gas(functions, dhf, t_joint=1000.0):
    """Two intervals, 200-1000 and 1000-6000 K. `functions(t)` gives cp, h - h(0), s in J."""
    _, h_ref, _ = functions(T_REF)
    grids = ([200.0 + 10 * i for i in range(81)], [1000.0 + 50 * i for i in range(101)])
    rows, targets = [], []
    for part, grid in enumerate(grids):
        pad_before, pad_after = [0.0] * 9 * part, [0.0] * 9 * (1 - part)
        for t in grid:
            cp, h, s = functions(t)
            h_absolute = dhf + h - h_ref
            for basis, target in ((rows_cp(t), cp / R_FIT), (rows_h_over_t(t), h_absolute / (R_FIT * t)),
                                  (rows_s(t), s / R_FIT)):
                rows.append(pad_before + basis + pad_after)
                targets.append(target)
    _, _, s_ref = functions(T_REF)
    zero = [0.0] * 9
    t = t_joint
    constraints = [
        (rows_h_over_t(T_REF) + zero, dhf / (R_FIT * T_REF)),
        (rows_s(T_REF) + zero, s_ref / R_FIT),
        (rows_cp(t) + [-x for x in rows_cp(t)], 0.0),
        (rows_h_over_t(t) + [-x for x in rows_h_over_t(t)], 0.0),
        (rows_s(t) + [-x for x in rows_s(t)], 0.0),
    ]
    x = constrained_least_squares(rows, targets, constraints)
    return [x[:9], x[9:]], grids


def report_gas_fit(name, fits, grids, functions, dhf):
    _, h_ref, _ = functions(T_REF)
    worst = [0.0, 0.0, 0.0]
    for fit, grid in zip(fits, grids):
        for t in grid:
            cp, h, s = functions(t)
            fcp, fh, fs = nasa_eval(fit, t)
            worst[0] = max(worst[0], abs(fcp * R_FIT - cp))
            worst[1] = max(worst[1], abs(fh * R_FIT - (dhf + h - h_ref)))
            worst[2] = max(worst[2], abs(fs * R_FIT - s))
    print(f"  {name}: fit error at most cp {worst[0]:.4f} J/(mol K), h {worst[1]:.2f} J/mol, "
          f"s {worst[2]:.4f} J/(mol K)")


def maier_kelley(a, b, c, t_low, h_at_low, s_at_low):
    """A NASA row for cp = a + bT + c/T^2 (cal/(mol K)) whose h and s (J) at t_low are given."""
    a1, a3, a4 = c * CAL / R_FIT, a * CAL / R_FIT, b * CAL / R_FIT
    row = [a1, 0.0, a3, a4, 0.0, 0.0, 0.0, 0.0, 0.0]
    _, h0, s0 = nasa_eval(row, t_low)
    row[7] = h_at_low / R_FIT - h0
    row[8] = s_at_low / R_FIT - s0
    return row


def hs(row, t):
    _, h, s = nasa_eval(row, t)
    return h * R_FIT, s * R_FIT


def after_transition(row_below, t, dh, a, b, c):
    """The phase above a transition at t with transition enthalpy dh (J/mol)."""
    h, s = hs(row_below, t)
    return maier_kelley(a, b, c, t, h + dh, s + dh / t)


# ---------------------------------------------------------------------------------------------
# The fixed rows.

BI_GAS = [
    [1.133098842E+01, -1.785690727E-01, 2.501116835E+00, -3.546188303E-06, 6.036326926E-09, -5.237499891E-12,
     1.816853461E-15, 2.416482812E+04, 8.241880745E+00],
    [1.247409311E+06, -3.993908584E+03, 7.482197883E+00, -3.022850761E-03, 8.950325184E-07, -1.114667679E-10,
     5.052467901E-15, 4.925808506E+04, -2.692683187E+01],
]
BI_CR = [3.879822603E+04, 0.0, 1.672198510E+00, 3.222617893E-03, 0.0, 0.0, 0.0, -5.116708649E+02,
         -3.446450497E+00]
BI2O3_DELTA = [0.0, 0.0, 1.665656656E+01, 0.0, 0.0, 0.0, 0.0, -7.122030832E+04, -7.494441019E+01]

# ---------------------------------------------------------------------------------------------


def build_records():
    records = []

    def gas(name, formula, dhf, comment, functions, fixed=None):
        if fixed is None:
            fits, grids = fit_gas(functions, dhf)
            report_gas_fit(name, fits, grids, functions, dhf)
        else:
            fits = fixed
            fitted, grids = fit_gas(functions, dhf)
            report_gas_fit(name + " (fixed rows)", fits, grids, functions, dhf)
            report_gas_fit(name + " (fit of the levels)", fitted, grids, functions, dhf)
        _, h298, _ = functions(T_REF)
        intervals = [(200.0, 1000.0, fits[0]), (1000.0, 6000.0, fits[1])]
        records.append(dict(name=name, comment=comment, formula=formula, phase=0, dhf=dhf, intervals=intervals,
                            h298_h0=h298, gas=True))

    print("gases:")
    atom = lambda t: ideal_gas(lambda x: ln_q_levels(BI_LEVELS, x), MASS["BI"], t)
    gas("Bi", [("BI", 1)], 207108.0, "Moore,1958. Hf:Pankratz,1982.", atom, fixed=BI_GAS)
    for name, formula, dhf, comment in (
        ("Bi2", [("BI", 2)], 220078.4, "Huber,Herzberg,1979. Hf:Pankratz,1982."),
        ("BiO", [("BI", 1), ("O", 1)], 121300.0, "Huber,Herzberg,1979. Hf:Pankratz,1982."),
        ("BiCL", [("BI", 1), ("CL", 1)], 25104.0, "Huber,Herzberg,1979. Hf:Pankratz,1984."),
    ):
        data = DIATOMICS[name]
        mass = sum(MASS[a] for a in data["atoms"])
        gas(name, formula, dhf, comment, lambda t, d=data, m=mass: ideal_gas(lambda x: ln_q_diatomic(d, x), m, t))

    # BiCl3 gas: the Maier-Kelley form fitted to the spectroscopic functions from 298.15 to 800 K,
    # the range of the bureau's table; above it the form is extrapolated. (The NBS tables of 1982 list
    # S298 358.9 J/(mol K), cp 79.7, from older vibration assignments; these give 350.5 and 77.9.)
    bicl3_mass = MASS["BI"] + 3 * MASS["CL"]
    bicl3 = lambda t: ideal_gas(ln_q_bicl3, bicl3_mass, t)
    grid = [T_REF] + [300.0 + 10 * i for i in range(51)]
    rows = [[t**-2, 1.0, t] for t in grid]
    c, a, b = constrained_least_squares(rows, [bicl3(t)[0] / CAL for t in grid], [])
    _, h298, s298 = bicl3(T_REF)
    dhf = -265265.6
    row = maier_kelley(a, b, c, T_REF, dhf, s298)
    print(f"  BiCL3: cp = {a:.4f} + {b:.4e} T + {c:.1f}/T^2 cal/(mol K); S298 {s298:.3f} J/(mol K), "
          f"cp298 {bicl3(T_REF)[0]:.3f}; cp(6000) {nasa_eval(row, 6000.0)[0] * R_FIT:.2f}")
    records.append(dict(name="BiCL3", comment="Spectroscopic. Hf:Pankratz,1984. Extrap. above 800 K.",
                        formula=[("BI", 1), ("CL", 3)], phase=0, dhf=dhf, intervals=[(T_REF, 6000.0, row)],
                        h298_h0=0.0, gas=True))

    def condensed(name, comment, formula, phase, dhf, t_low, t_high, row):
        records.append(dict(name=name, comment=comment, formula=formula, phase=phase, dhf=dhf,
                            intervals=[(t_low, t_high, row)], h298_h0=0.0, gas=False))

    print("condensed phases:")
    # Bi: fusion at 544.59 K, 2.70 kcal/mol; liquid cp 6.50 + 3.25e5/T^2 (bureau form, 544.59-1837 K).
    t_fusion = 544.59
    bi_liquid = after_transition(BI_CR, t_fusion, 2.70 * 1000 * CAL, 6.50, 0.0, 3.25e5)
    condensed("Bi(cr)", "Ref-Elm. Pankratz,1982.", [("BI", 1)], 1, 0.0, T_REF,
              t_fusion, BI_CR)
    condensed("Bi(L)", "Liquid. Ref-Elm. Pankratz,1982. Extrap. above 1837 K.", [("BI", 1)], 2, 0.0,
              t_fusion, 6000.0, bi_liquid)

    # Bi2O3: alpha cp 24.74 + 8.00e-3 T (298-1003 K). The delta row is fixed, so the alpha entropy at
    # 298.15 K is the one that gives both phases one Gibbs energy at 1003 K: 152.6 J/(mol K), against
    # 151.5 in the tables, well inside its uncertainty.
    dhf_oxide = -137.16 * 1000 * CAL
    t_alpha_delta, t_fusion_oxide = 1003.0, 1098.0
    alpha_a, alpha_b = 24.74, 8.00e-3
    probe = maier_kelley(alpha_a, alpha_b, 0.0, T_REF, dhf_oxide, 0.0)
    h_alpha, s_alpha_without = hs(probe, t_alpha_delta)
    h_delta, s_delta = hs(BI2O3_DELTA, t_alpha_delta)
    g_delta = h_delta - t_alpha_delta * s_delta
    s298_alpha = (h_alpha - g_delta) / t_alpha_delta - s_alpha_without
    alpha = maier_kelley(alpha_a, alpha_b, 0.0, T_REF, dhf_oxide, s298_alpha)
    print(f"  Bi2O3(a): S298 {s298_alpha:.3f} J/(mol K); alpha-delta enthalpy {(h_delta - h_alpha) / CAL:.0f} cal/mol")
    # Fusion at 1098 K, 6.80 kcal/mol; liquid cp 35.0 (to 1300 K, extrapolated above).
    oxide_liquid = after_transition(BI2O3_DELTA, t_fusion_oxide, 6.80 * 1000 * CAL, 35.0, 0.0, 0.0)
    oxide = [("BI", 2), ("O", 3)]
    condensed("Bi2O3(a)", "Alpha. Pankratz,1982.", oxide, 1, dhf_oxide, T_REF,
              t_alpha_delta, alpha)
    condensed("Bi2O3(d)", "Delta. Pankratz,1982.", oxide, 2, dhf_oxide, t_alpha_delta,
              t_fusion_oxide, BI2O3_DELTA)
    condensed("Bi2O3(L)", "Liquid. Pankratz,1982. Extrap. above 1300 K.", oxide, 3, dhf_oxide,
              t_fusion_oxide, 6000.0, oxide_liquid)

    # BiCl3: crystal cp 20.6 + 15.0e-3 T, S298 42.30 cal/(mol K); fusion at 506.7 K, 5.64 kcal/mol;
    # liquid cp 31.0 (to 700 K, extrapolated above).
    dhf_chloride = -90.6 * 1000 * CAL
    t_fusion_chloride = 506.7
    crystal = maier_kelley(20.6, 15.0e-3, 0.0, T_REF, dhf_chloride, 42.30 * CAL)
    chloride_liquid = after_transition(crystal, t_fusion_chloride, 5.64 * 1000 * CAL, 31.0, 0.0, 0.0)
    chloride = [("BI", 1), ("CL", 3)]
    condensed("BiCL3(cr)", "Pankratz,1984.", chloride, 1, dhf_chloride, T_REF, t_fusion_chloride,
              crystal)
    condensed("BiCL3(L)", "Liquid. Pankratz,1984. Extrap. above 700 K.", chloride, 2, dhf_chloride,
              t_fusion_chloride, 1500.0, chloride_liquid)
    return records


# ---------------------------------------------------------------------------------------------
# Writing the thermo.inp form.

HEADER = [
    "! Bismuth product species for Ombrel in NASA CEA thermo.inp format.",
    "! NASA's thermo.inp has none.",
    "! Generated from the cited sources: US Bureau of Mines Bulletins",
    "! 672, 674 (Pankratz) and spectroscopic compilations.",
    "! Made by tools/bismuth_thermo.py.",
    "! Do not edit by hand.",
    "!",
]
RANGE_LINE = "    200.000   1000.000   6000.000  20000.000   10/12/26"
EXPONENTS = " -2.0 -1.0  0.0  1.0  2.0  3.0  4.0  0.0"


def number(value):
    return format(value, "16.9E").replace("E", "D")


def record_lines(record):
    lines = [record["name"].ljust(24) + record["comment"]]
    assert len(lines[0]) <= 80, record["name"]
    pairs = "".join(f"{symbol:<2}{count:6.2f}" for symbol, count in record["formula"])
    pairs += "    0.00" * (5 - len(record["formula"]))
    weight = sum(MASS[symbol] * count for symbol, count in record["formula"])
    code = ("g" if record["gas"] else "c") + "10/26"
    lines.append(f"{len(record['intervals']):2d} {code} {pairs}{record['phase']:2d}{weight:13.7f}{record['dhf']:15.3f}")
    for t_low, t_high, a in record["intervals"]:
        lines.append(f"{t_low:11.3f}{t_high:11.3f}7{EXPONENTS}  {record['h298_h0']:15.3f}")
        lines.append("".join(number(x) for x in a[:5]))
        lines.append(number(a[5]) + number(a[6]) + " " * 16 + number(a[7]) + number(a[8]))
    for line in lines[1:]:
        assert len(line) == 80, line
    return lines


def check(records):
    print("checks:")
    by_name = {r["name"]: r for r in records}
    for r in records:
        t_low, _, a = r["intervals"][0]
        if t_low <= T_REF:
            h = nasa_eval(a, T_REF)[1] * R_FIT
            print(f"  {r['name']}: h(298.15) {h:.2f} J/mol against {r['dhf']:.2f}")
        for t0, t1, fit in r["intervals"]:
            cps = [nasa_eval(fit, t0 + (t1 - t0) * i / 400)[0] for i in range(401)]
            assert min(cps) > 0, r["name"]
    for low, high, t in (("Bi(cr)", "Bi(L)", 544.59), ("Bi2O3(a)", "Bi2O3(d)", 1003.0),
                         ("Bi2O3(d)", "Bi2O3(L)", 1098.0), ("BiCL3(cr)", "BiCL3(L)", 506.7)):
        g = []
        for name in (low, high):
            h, s = hs(by_name[name]["intervals"][0][2], t)
            g.append(h - t * s)
        print(f"  g({low}) - g({high}) at {t} K: {(g[0] - g[1]) / CAL:.4f} cal/mol")
        assert abs(g[0] - g[1]) / CAL < 10


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "thermo_bismuth.inp")
    records = build_records()
    check(records)
    lines = HEADER + ["thermo", RANGE_LINE]
    for r in records:
        lines += record_lines(r)
    lines.append("END PRODUCTS")
    text = "\n".join(lines) + "\n"
    with open(out, "w", newline="\n") as f:
        f.write(text)
    print(f"wrote {out}: {len(text.encode())} bytes")


if __name__ == "__main__":
    main()
