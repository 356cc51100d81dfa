#!/usr/bin/env python3
"""Writes data/ingredient_cp_solid.json, the solid specific heats of built-in ingredients.

    python3 tools/make_cp_solid.py [--thermo PATH]           # write the file
    python3 tools/make_cp_solid.py [--thermo PATH] --check   # exit 1 when the file differs

PATH is NASA CEA's thermo.inp, by default ../shared/data/thermo.inp beside the repository.

Each ingredient named in tools/ingredient_cp_species.tsv gets the specific heat at 298.15 K of the
condensed CEA species named beside it, per kilogram, rounded to three decimals, with the citation of
that species' record. The species must be the ingredient itself, so the generator stops on a row
whose species
  - has another formula than the ingredient's (taken from tools/qorcoded_records.tsv or
    data/extra_ingredients.json): the same proportions are not enough, benzene is not acetylene;
  - is in another phase than the ingredient's (the phase column of tools/qorcoded_records.tsv; the
    extra ingredients are solids): a gas has no condensed specific heat, a solid none of its liquid;
  - has no data at 298.15 K (within 2 K): a crystal form stable only above room temperature;
  - is another compound than the one the ingredient's heat of formation names ("thermo.inp X" of
    the same formula and phase, or "isomer of thermo.inp X"); another crystal form of X is X.
An ingredient without such a species is left out, never guessed, and its estimate names it.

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
# How far below 298.15 K a species' data may start: thermo.inp's alpha sulfur starts at 300 K.
REACH_K = 2.0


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


def formula_words(formula):
    return " ".join(f"{symbol}{count:g}" for symbol, count in sorted(formula.items()))


def same_formula(first, second):
    return first.keys() == second.keys() and all(abs(first[symbol] - second[symbol]) < 1e-9 for symbol in first)


def species_phase(name):
    return "liquid" if "(L)" in name else "solid"


def compound(name):
    """A species' name without its phase tags: "NH4NO3(IV)" and "NH4NO3(III)" are one compound,
    "C8H18(L),n-octa" and "C8H18(L),isooct" two."""
    return re.sub(r"\([^)]*\)", "", name)


def species_problem(ingredient, species_name, species, all_species):
    """Why the species is not the ingredient itself, or None."""
    if ingredient["phase"] == "gas":
        return "it is a gas, which has no condensed specific heat"
    phase = species_phase(species_name)
    if phase != ingredient["phase"]:
        return f"it is a {ingredient['phase']} and {species_name} a {phase}"
    if not same_formula(ingredient["formula"], species["formula"]):
        return (f"its formula {formula_words(ingredient['formula'])} is not {species_name}'s "
                f"{formula_words(species['formula'])}")
    if not any(low - REACH_K <= TEMPERATURE_K <= high for low, high, _ in species["fits"]):
        spans = ", ".join(f"{low:g} to {high:g} K" for low, high, _ in species["fits"])
        return f"{species_name}'s data ({spans}) do not hold {TEMPERATURE_K} K"
    basis = ingredient["dhf_basis"]
    if f"isomer of thermo.inp {species_name}" in basis:
        return f"its heat of formation names it an isomer of {species_name}"
    for cited in re.findall(r"thermo\.inp (\S+)", basis):
        other = all_species.get(cited)
        if (other and species_phase(cited) == phase and same_formula(other["formula"], species["formula"])
                and compound(cited) != compound(species_name)):
            return f"its heat of formation is that of {cited}, another compound than {species_name}"
    return None


def ingredient_records():
    """Every built-in ingredient by name: its formula (symbols summed), its phase and the basis of
    its heat of formation, from the two source tables."""
    records = {}
    with RECORDS_TABLE.open(newline="", encoding="ascii") as handle:
        for row in csv.DictReader(handle, delimiter="\t", quoting=csv.QUOTE_NONE):
            if row["flags"] == "+":
                continue
            formula = {}
            for group in row["formula"].split(","):
                symbol, count = group.split()
                formula[symbol] = formula.get(symbol, 0.0) + float(count)
            records.setdefault(row["name"], []).append(
                {"formula": formula, "phase": row["phase"], "dhf_basis": row["dhf_basis"]})
    for record in json.loads(EXTRA_INGREDIENTS.read_text(encoding="utf-8")):
        formula = {symbol.strip().upper(): float(count) for symbol, count in record["formula"].items()}
        records.setdefault(record["name"], []).append({"formula": formula, "phase": "solid", "dhf_basis": ""})
    return records


def build(thermo_path):
    species = read_condensed_species(thermo_path)
    ingredients = ingredient_records()
    entries = {}
    with SPECIES_TABLE.open(newline="", encoding="ascii") as handle:
        for row in csv.DictReader(handle, delimiter="\t", quoting=csv.QUOTE_NONE):
            name, species_name = row["ingredient"], row["species"]
            if name not in ingredients:
                raise GeneratorError(f"{name!r} is not a built-in ingredient name")
            if species_name not in species:
                raise GeneratorError(f"{species_name} is not a condensed species of {thermo_path}")
            record = species[species_name]
            for ingredient in ingredients[name]:
                problem = species_problem(ingredient, species_name, record, species)
                if problem:
                    raise GeneratorError(f"{name!r} cannot take {species_name}: {problem}")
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
                "the species that is the ingredient itself: its formula, its phase, its compound; each value "
                "carries that record's own citation. An ingredient with no such species is absent from "
                "this file, not guessed.",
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
