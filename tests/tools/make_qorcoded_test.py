#!/usr/bin/env python3
"""The chemical checks of tools/make_qorcoded.py: valence parity, mixtures that keep their shares, salts that
are their ions, and heats per mole that are the heats per gram."""

import importlib.util
import pathlib
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("make_qorcoded", ROOT / "tools" / "make_qorcoded.py")
make_qorcoded = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_qorcoded)

WEIGHTS = make_qorcoded.element_weights()


def row(line, formula, dhf="0", formula_basis="compound", name="FIXTURE"):
    return {"line": str(line), "flags": "", "name": name, "formula": formula, "dhf_cal_g": dhf,
            "density_lb_in3": ".0000", "phase": "liquid", "name_basis": "chosen", "flags_basis": "chosen",
            "formula_basis": formula_basis, "dhf_basis": "estimate", "density_basis": "unknown"}


# Components the mixture cases refer to, by line: water and sodium chloride at their thermo.inp heats.
COMPONENTS = {"1035": row(1035, "H 2, O 1", "-3792"), "880": row(880, "NA 1, CL 1", "-1682")}
SEA_WATER = ("mixture by weight (average formula), atoms per {grams} g: "
             "96.5 % record 1035 (water); 3.5 % record 880 (sodium chloride)")


def refusal(record):
    """The generator's refusal of a record, or None when it writes the record."""
    records = dict(COMPONENTS, **{record["line"]: record})
    try:
        make_qorcoded.record_line(record, WEIGHTS, records)
    except make_qorcoded.TableError as error:
        return str(error)
    return None


class ValenceParity(unittest.TestCase):
    def test_an_odd_sum_of_odd_valence_atoms_is_refused_unless_the_basis_says_what_the_formula_is(self):
        cases = [
            # formula, formula basis, written
            ("C 11, H 14, F 18, N 9, O 6", "compound", False),  # H + F + N = 41
            ("C 11, H 13, F 18, N 9, O 6", "compound", True),
            ("C 48, H 70, O 4, P 1", "compound", False),
            ("C 48, H 70, O 4, P 1", "average formula of a phosphited polyalkylphenol", True),
            ("C 654, H 981, O 6", "given", False),
            ("C 654, H 981, O 6", "given, average formula of the polymer", True),
            ("N 1, O 2", "thermo.inp NO2", False),
            ("N 1, O 2", "thermo.inp NO2, free radical", True),
            ("NA 1, K 2", "compound", False),
            ("NA 1, K 2", "alloy: sodium-potassium liquid alloy", True),
            ("AL 1, B 12", "compound: AlB12, a boron network solid", True),
            ("C 120, H 111, H 112, O 24", "compound", False),  # a symbol in two groups counts once per group
            ("CL 1, H 4, N 1, O 4", "compound", True),  # a salt: the ions' charges pair up
            ("H 16, N 2, B 4, O 11", "compound", True),
            ("AL 1", "compound", True),  # one element is the element itself
            ("U4 1", "compound", True),
            ("FE 1, CL 3", "compound", True),  # iron's valence differs in parity: not decided
            ("K 3, FE 1, C 6, N 6", "compound", True),
        ]
        for formula, basis, written in cases:
            with self.subTest(formula=formula, basis=basis):
                problem = refusal(row(500, formula, formula_basis=basis))
                if written:
                    self.assertIsNone(problem)
                else:
                    self.assertIn("odd valence", problem or "")


TAGZT = "salt: 2 CH9N6(+1) triaminoguanidinium; C2N10(-2) 5,5'-azotetrazolate"


class Salts(unittest.TestCase):
    def test_a_salt_is_the_sum_of_its_ions(self):
        # Bis(triaminoguanidinium) 5,5'-azotetrazolate: two CH9N6 cations and one C2N10 anion, so
        # C4H18N22; +1075 kJ/mol over 374.34 g/mol is 686 cal/g. C4H18N20 passes the parity test.
        cases = [
            # formula, heat, formula basis, the refusal's words (None: written)
            ("C 4, H 18, N 22", "686", TAGZT, None),
            ("C 4, H 18, N 20", "742", TAGZT, "its ions make C4 H18 N22, not the written C4 H18 N20"),
            ("C 4, H 18, N 22", "686", "salt: CH9N6(+1) triaminoguanidinium; C2N10(-2) 5,5'-azotetrazolate",
             "charges add up to -1"),
            ("C 1, H 4, N 5, CL 1, O 4", "77", "salt: CH4N5(+1) 5-aminotetrazolium; ClO4(-1) perchlorate", None),
            ("C 1, H 4, N 5, CL 1, O 4", "77", "salt: CH4N5+ 5-aminotetrazolium; ClO4- perchlorate", "is not 'N FORMULA(+C) name'"),
        ]
        for formula, heat, basis, words in cases:
            with self.subTest(formula=formula, basis=basis):
                record = row(195, formula, heat, basis, name="TAGZT")
                record["dhf_basis"] = "published value, 1075 kJ/mol" if "C2N10" in basis else "estimate"
                problem = refusal(record)
                if words is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(words, problem or "")


CTPB = ("estimate: group sum: {units} C4H6 at 15.5 kJ/mol (polybutadiene unit); "
        "2 CHO2 at -395 kJ/mol (carboxyl end group), {total} kJ/mol")


class StatedHeats(unittest.TestCase):
    def test_a_heat_per_mole_is_the_heat_per_gram_over_the_written_formula(self):
        cases = [
            # formula, heat in cal/g, heat basis, the refusal's words (None: written)
            ("C 4, H 18, N 22", "686", "published value, 1075 kJ/mol", None),
            # The same salt with its heat carried over from the formula two nitrogens short.
            ("C 4, H 18, N 22", "742", "published value, 1075 kJ/mol", "686.4 cal/g over the written formula"),
            ("H 2, C 1", "-423", "heat per gram of thermo.inp RP-1 (C H1.95, -24.72 kJ/mol)", None),
            # Carboxyl-terminated polybutadiene: 50 units and two end groups make C202 H302 O4 and
            # -15 kJ/mol; 55 units make C222 H332 O4 and +62.5 kJ/mol, 4.9 cal/g, not the family's -1.
            ("C 202, H 302, O 4", "-1", CTPB.format(units=50, total=-15), None),
            ("C 222, H 332, O 4", "5", CTPB.format(units=55, total=62.5), None),
            ("C 222, H 332, O 4", "-1", CTPB.format(units=55, total=-15), "add up to 62.5 kJ/mol, not the stated -15"),
            ("C 222, H 332, O 4", "-1", CTPB.format(units=50, total=-15), "its groups make C202 H302 O4"),
            ("C 222, H 332, O 4", "5", "estimate: group sum of polybutadiene units, 62.5 kJ/mol", "heat basis reads"),
        ]
        for formula, heat, basis, words in cases:
            with self.subTest(formula=formula, heat=heat, basis=basis):
                record = row(303, formula, heat)
                record["dhf_basis"] = basis
                problem = refusal(record)
                if words is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(words, problem or "")


class Mixtures(unittest.TestCase):
    def test_a_written_formula_must_keep_the_stated_shares_and_carry_their_heat(self):
        cases = [
            # formula, heat, atoms per g, the refusal's words (None: written)
            ("H 358, O 179, NA 2, CL 2", "-3718", 3342, None),
            ("H 107, O 54, NA 1, CL 1", "-3718", 1000, "94.3 % of record 1035"),  # whole atoms per 1000 g
            ("H 358, O 179, NA 2, CL 2", "-3700", 3342, "-3718.2 cal/g"),
            ("H 358, O 179, NA 2, CL 2", "-3718", 1000, "weighs 3342 g"),
            ("H 358, O 179", "-3718", 3342, "has no CL"),
            ("H 358, O 179, NA 2, CL 2, K 1", "-3718", 3342, "no component holds the formula's K"),
        ]
        for formula, heat, grams, words in cases:
            with self.subTest(formula=formula, heat=heat, grams=grams):
                problem = refusal(row(859, formula, heat, SEA_WATER.format(grams=grams), name="SEA WATER"))
                if words is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(words, problem or "")

    def test_components_are_read_as_written(self):
        cases = [
            ("mixture by weight (average formula), atoms per 1000 g: 96.5 % record 1035; 3 % record 880",
             "add up to 99.5"),
            ("mixture by weight (average formula), atoms per 1000 g: 96.5 % record 1035; 3.5 % record 859",
             "not another record"),
            ("mixture by weight, atoms per 1000 g: 96.5 % record 1035; 3.5 % record 880", "formula basis reads"),
            ("mixture by weight (average formula), atoms per 1000 g: 96.5 % H2O; 3.5 % record 880",
             "is not 'P % record L'"),
            ("mixture by weight (average formula), atoms per 1000 g: 96.5 % H2Q at -285.83 kJ/mol; "
             "3.5 % record 880", "Q in H2Q"),
        ]
        for basis, words in cases:
            with self.subTest(basis=basis):
                problem = refusal(row(859, "H 358, O 179, NA 2, CL 2", "-3718", basis))
                self.assertIn(words, problem or "")

    def test_a_formula_in_the_usual_notation_gives_its_component(self):
        basis = ("mixture by weight (average formula), atoms per 3342 g: "
                 "96.5 % H2O at -285.83 kJ/mol (water); 3.5 % NaCl at -411.26 kJ/mol (sodium chloride)")
        self.assertIsNone(refusal(row(859, "H 358, O 179, NA 2, CL 2", "-3718", basis)))

    def test_the_best_formula_keeps_the_shares_and_takes_whole_components(self):
        record = row(859, "H 107, O 54, NA 1, CL 1", "-3718", SEA_WATER.format(grams=1000))
        records = dict(COMPONENTS, **{"859": record})
        groups, shares, heat = make_qorcoded.best_mixture_formula(record, records, WEIGHTS)
        self.assertEqual([symbol for symbol, _ in groups], ["H", "O", "NA", "CL"])
        self.assertTrue(all(1 <= count <= 999 for _, count in groups))
        self.assertAlmostEqual(shares[0], 96.5, delta=0.01)
        self.assertAlmostEqual(shares[1], 3.5, delta=0.01)
        self.assertEqual(groups, [("H", 358), ("O", 179), ("NA", 2), ("CL", 2)])  # 179 H2O and 2 NaCl
        # Water and salt by the mixture rule: 0.965 * -3792 + 0.035 * -1682 cal/g.
        self.assertAlmostEqual(heat, 0.965 * -3792 + 0.035 * -1682, delta=1.0)


if __name__ == "__main__":
    unittest.main()
