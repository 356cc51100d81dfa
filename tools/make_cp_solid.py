#!/usr/bin/env python3
"""Writes data/ingredient_cp_solid.json, the solid specific heats of built-in ingredients.

    python3 tools/make_cp_solid.py [--thermo PATH]           # write the file
    python3 tools/make_cp_solid.py [--thermo PATH] --check   # exit 1 when the file differs

PATH is NASA CEA's thermo.inp, by default ../shared/data/thermo.inp beside the repository.

Each ingredient named in tools/ingredient_cp_species.tsv gets the specific heat at 298.15 K of the
condensed CEA species named beside it (the phase stable near room temperature), per kilogram,
rounded to three decimals, with the citation of that species' record. The species must have the
same elemental proportions as the ingredient's formula, taken from tools/qorcoded_records.tsv or
data/extra_ingredients.json; a mismatch stops the generator, so the two tables cannot drift apart.
An ingredient without a matching condensed species is left out, never guessed.

cp/R = a1 T^-2 + a2 T^-1 + a3 + a4 T + a5 T^2 + a6 T^3 + a7 T^4 with the fit of the interval holding
298.15 K (or the nearest interval when none holds it), R = 8.314462618 J/(mol K), and the molecular
weight written on the species' record. Only Python's standard library is used.
"""

import argparse
import csv
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SPECIES_TABLE = ROOT / "tools" / "ingredient_cp_species.tsv"
RECORDS_TABLE = ROOT / "tools" / "qorcoded_records.tsv"
EXTRA_INGREDIENTS = ROOT / "data" / "extra_ingredients.json"
OUTPUT = ROOT / "data" / "ingredient_cp_solid.json"
DEFAULT_THERMO = ROOT.parent / "shared" / "data" / "thermo.inp"

TEMPERATURE_K = 298.15
GAS_CONSTANT_J_MOL_K = 8.314462618


class GeneratorError(Exception):
    pass


def fortran_number(field):
    field = field.strip().replace("D", "E").replace("d", "E")
    return float(field) if field else 0.0


def read_condensed_species(path):
    """The condensed records of thermo.inp, products and reactants, by name; the first of a name wins."""
    lines = path.read_text(encoding="ascii").replace("\r\n", "\n").split("\n")
    at = next(i for i, line in enumerate(lines) if line.strip().lower().startswith("thermo")) + 2
    species = {}
    while at < len(lines):
        line = lines[at]
        text = line.strip()
        if not text or text.startswith("!") or text.startswith("#"):
            at += 1
            continue
        if text.startswith("END"):
            if text.startswith("END PRODUCTS"):
                at += 1
                continue
            break
        name = line[:24].split()[0]
        citation = re.sub(r"\s+React\.\s*$", "", line[len(name):]).strip()
        second = lines[at + 1]
        intervals = int(second[0:2].strip() or 0)
        formula = {}
        for group in range(5):
            symbol = second[10 + 8 * group:12 + 8 * group].strip().upper()
            count = fortran_number(second[12 + 8 * group:18 + 8 * group])
            if symbol and count != 0:
                formula[symbol] = formula.get(symbol, 0.0) + count
        phase = second[50:52].strip()
        fits = []
        for interval in range(intervals):
            bounds = lines[at + 2 + 3 * interval]
            first = lines[at + 3 + 3 * interval]
            second_coefficients = lines[at + 4 + 3 * interval]
            coefficients = [fortran_number(first[16 * j:16 * j + 16]) for j in range(5)]
            coefficients += [fortran_number(second_coefficients[0:16]), fortran_number(second_coefficients[16:32])]
            fits.append((fortran_number(bounds[1:11]), fortran_number(bounds[11:21]), coefficients))
        if phase not in ("", "0") and fits and name not in species:
            species[name] = {
                "formula": formula,
                "molecular_weight": fortran_number(second[52:65]),
                "fits": fits,
                "citation": citation,
            }
        at += 2 + 3 * intervals if intervals else 3
    return species


def heat_capacity_j_kg_k(species):
    fits = species["fits"]
    holding = [fit for fit in fits if fit[0] <= TEMPERATURE_K <= fit[1]]
    _, _, a = holding[0] if holding else min(
        fits, key=lambda fit: min(abs(fit[0] - TEMPERATURE_K), abs(fit[1] - TEMPERATURE_K)))
    t = TEMPERATURE_K
    cp_over_r = a[0] / t**2 + a[1] / t + a[2] + a[3] * t + a[4] * t**2 + a[5] * t**3 + a[6] * t**4
    return cp_over_r * GAS_CONSTANT_J_MOL_K / species["molecular_weight"] * 1000.0


def proportions(formula):
    total = sum(formula.values())
    return {symbol: count / total for symbol, count in formula.items()}


def same_proportions(first, second):
    a, b = proportions(first), proportions(second)
    return a.keys() == b.keys() and all(abs(a[symbol] - b[symbol]) < 1e-9 for symbol in a)


def ingredient_formulas():
    """Every built-in ingredient's formula by name (symbols summed), from the two source tables."""
    formulas = {}
    with RECORDS_TABLE.open(newline="", encoding="ascii") as handle:
        for row in csv.DictReader(handle, delimiter="\t", quoting=csv.QUOTE_NONE):
            if row["flags"] == "+":
                continue
            formula = {}
            for group in row["formula"].split(","):
                symbol, count = group.split()
                formula[symbol] = formula.get(symbol, 0.0) + float(count)
            formulas.setdefault(row["name"], []).append(formula)
    for record in json.loads(EXTRA_INGREDIENTS.read_text(encoding="utf-8")):
        formula = {symbol.strip().upper(): float(count) for symbol, count in record["formula"].items()}
        formulas.setdefault(record["name"], []).append(formula)
    return formulas


def build(thermo_path):
    species = read_condensed_species(thermo_path)
    formulas = ingredient_formulas()
    entries = {}
    with SPECIES_TABLE.open(newline="", encoding="ascii") as handle:
        for row in csv.DictReader(handle, delimiter="\t", quoting=csv.QUOTE_NONE):
            name, species_name = row["ingredient"], row["species"]
            if name not in formulas:
                raise GeneratorError(f"{name!r} is not a built-in ingredient name")
            if species_name not in species:
                raise GeneratorError(f"{species_name} is not a condensed species of {thermo_path}")
            record = species[species_name]
            for formula in formulas[name]:
                if not same_proportions(formula, record["formula"]):
                    raise GeneratorError(f"{name!r} {formula} does not have the proportions of {species_name}")
            entries[name] = {
                "cp_solid_J_kgK": round(heat_capacity_j_kg_k(record), 3),
                "species": species_name,
                "source": record["citation"],
            }
    document = {
        "format": "ombrel.ingredient-cp-solid",
        "version": 1,
        "generated_by": "tools/make_cp_solid.py from NASA CEA thermo.inp: the condensed-phase fit of "
                        "each ingredient's species evaluated at 298.15 K, divided by its molecular weight",
        "at_temperature_K": TEMPERATURE_K,
        "unit": "J/(kg K)",
        "note": "Specific heat of the solid ingredient at 298.15 K from the NASA CEA condensed-phase fit of "
                "the species with the same elemental formula; each value carries that record's own "
                "citation. An ingredient with no matching condensed species is absent from this file, "
                "not guessed.",
        "ingredients": {name: entries[name] for name in sorted(entries, key=lambda key: key.encode())},
    }
    return (json.dumps(document, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def main():
    parser = argparse.ArgumentParser(description="Writes data/ingredient_cp_solid.json from thermo.inp.")
    parser.add_argument("--thermo", type=pathlib.Path, default=DEFAULT_THERMO)
    parser.add_argument("--check", action="store_true", help="compare with the committed file instead")
    arguments = parser.parse_args()
    try:
        content = build(arguments.thermo)
    except (GeneratorError, OSError) as error:
        print(f"make_cp_solid: {error}", file=sys.stderr)
        return 2
    if arguments.check:
        if not OUTPUT.exists() or OUTPUT.read_bytes() != content:
            print(f"make_cp_solid: {OUTPUT} is out of date; run tools/make_cp_solid.py", file=sys.stderr)
            return 1
        return 0
    OUTPUT.write_bytes(content)
    return 0


if __name__ == "__main__":
    sys.exit(main())
