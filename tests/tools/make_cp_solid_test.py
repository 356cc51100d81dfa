#!/usr/bin/env python3
"""The checks of tools/make_cp_solid.py: an ingredient takes the specific heat only of a species that is
the ingredient itself, in its formula, its phase and its compound, with data at room temperature."""

import importlib.util
import pathlib
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("make_cp_solid", ROOT / "tools" / "make_cp_solid.py")
make_cp_solid = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_cp_solid)


def species(formula, low=200.0, high=400.0):
    return {"formula": formula, "molecular_weight": 1.0, "fits": [(low, high, [0.0] * 7)], "citation": ""}


# Condensed species as thermo.inp holds them, with the spans of their fits where those matter.
SPECIES = {
    "C6H6(L)": species({"C": 6.0, "H": 6.0}),
    "C7H8(L)": species({"C": 7.0, "H": 8.0}),
    "H2O(L)": species({"H": 2.0, "O": 1.0}),
    "Cs(cr)": species({"CS": 1.0}, 100.0, 301.59),
    "Cs(L)": species({"CS": 1.0}, 301.59, 1000.0),
    "NH4NO3(IV)": species({"N": 2.0, "H": 4.0, "O": 3.0}, 256.2, 298.15),
    "NH4NO3(III)": species({"N": 2.0, "H": 4.0, "O": 3.0}, 305.38, 357.25),
    "S(a)": species({"S": 1.0}, 300.0, 368.3),
    "C8H18(L),n-octa": species({"C": 8.0, "H": 18.0}),
    "C8H18(L),isooct": species({"C": 8.0, "H": 18.0}),
    "PbO(I-y)": species({"PB": 1.0, "O": 1.0}, 762.0, 1160.0),
    "PbO(II-r)": species({"PB": 1.0, "O": 1.0}, 100.0, 298.15),
}


def ingredient(formula, phase, dhf_basis="compound"):
    return {"formula": formula, "phase": phase, "dhf_basis": dhf_basis}


class SpeciesOfTheIngredientItself(unittest.TestCase):
    def test_formula_phase_room_temperature_and_compound(self):
        cases = [
            # ingredient, species, the refusal's words (None: taken)
            (ingredient({"C": 6.0, "H": 6.0}, "liquid", "thermo.inp C6H6(L)"), "C6H6(L)", None),
            (ingredient({"C": 2.0, "H": 2.0}, "liquid"), "C6H6(L)", "its formula C2 H2 is not C6H6(L)'s C6 H6"),
            (ingredient({"C": 8.0, "H": 8.0}, "solid"), "C6H6(L)", "it is a solid and C6H6(L) a liquid"),
            (ingredient({"H": 2.0, "O": 1.0}, "gas", "thermo.inp H2O"), "H2O(L)", "it is a gas"),
            (ingredient({"CS": 1.0}, "solid"), "Cs(L)", "it is a solid and Cs(L) a liquid"),
            (ingredient({"CS": 1.0}, "solid"), "Cs(cr)", None),
            (ingredient({"H": 4.0, "N": 2.0, "O": 3.0}, "solid"), "NH4NO3(III)", "do not hold 298.15 K"),
            (ingredient({"H": 4.0, "N": 2.0, "O": 3.0}, "solid"), "NH4NO3(IV)", None),
            (ingredient({"S": 1.0}, "solid"), "S(a)", None),
            (ingredient({"C": 8.0, "H": 18.0}, "liquid", "thermo.inp C8H18(L),n-octa"), "C8H18(L),isooct",
             "that of C8H18(L),n-octa, another compound than C8H18(L),isooct"),
            (ingredient({"C": 8.0, "H": 18.0}, "liquid", "thermo.inp C8H18(L),n-octa"), "C8H18(L),n-octa", None),
            # Massicot's heat is that of yellow lead oxide; red litharge is the same compound.
            (ingredient({"PB": 1.0, "O": 1.0}, "solid", "thermo.inp PbO(I-y)"), "PbO(II-r)", None),
            (ingredient({"C": 7.0, "H": 8.0}, "liquid", "estimate: group additivity, isomer of thermo.inp C7H8(L) (toluene)"),
             "C7H8(L)", "names it an isomer of C7H8(L)"),
        ]
        for record, name, words in cases:
            with self.subTest(formula=record["formula"], species=name):
                problem = make_cp_solid.species_problem(record, name, SPECIES[name], SPECIES)
                if words is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(words, problem or "")


if __name__ == "__main__":
    unittest.main()
