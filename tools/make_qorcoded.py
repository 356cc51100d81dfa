#!/usr/bin/env python3
"""Writes data/QORCODED.DAF, the built-in ingredient file, from tools/qorcoded_records.tsv.

    python3 tools/make_qorcoded.py             # write data/QORCODED.DAF
    python3 tools/make_qorcoded.py --check     # exit 1 when data/QORCODED.DAF differs from the table
    python3 tools/make_qorcoded.py --mixtures  # print, for every mixture, the formula that best keeps
                                               # its stated fractions and the heat of that formula

The table has one row per line from 29 to 1092, tab-separated, with a heading row:

    line            the record's line number in the file, which is also its ingredient's qor_id
    flags           up to four letters A-J (only the first sets the category); empty for none
    name            at most 30 characters, upper-case ASCII
    formula         one to six element groups "SYMBOL COUNT" joined by ", ", in file order; whole
                    counts 1 to 999; a symbol may appear in two groups
    dhf_cal_g       heat of formation, cal/g, a whole number of at most five characters
    density_lb_in3  density, lb/in3, as the file writes it (".0704"); ".0000" when not known
    phase           "solid", "liquid" or "gas": the state the heat of formation refers to (not
                    written to the file; the test of the values against thermo.inp compares like
                    with like)
    *_basis         where the name, flags, formula, heat of formation and density come from:
                    "given", "chosen", "thermo.inp <species>", "handbook ...", "estimate: ..."

A row whose flags are "+" is a continuation line: its name column holds the rest of the name of
the record above it (at most 66 characters). Lines 1 to 28, the header box, are written here.

Two chemical checks hold for every record:

Valence parity. The valences of a neutral closed-shell molecule add up to an even number, so the
atoms of odd valence (hydrogen, the alkali metals, boron's and nitrogen's groups, the halogens,
silver) must add up to an even count. Elements whose common valences differ in parity (most
transition metals) leave the test undecided, and a formula of one element is that element. A
formula that fails must say in its formula basis what it is: an "average formula" (a polymer, a
fuel cut, a mixture), a "free radical", an "alloy" or a "network solid".

Mixtures. A formula basis of the form

    mixture by weight (average formula), atoms per 3000 g: 75 % record 821; 15 % C7H4O at -99 kJ/mol (charcoal); 10 % record 898

names the components with their percentages by weight: either another record of this table by
its line (its formula and heat of formation), or a formula in the usual notation (fractional
counts allowed) with its heat of formation per that formula. The written formula is taken apart
into its components by least squares on the mass of each element; the shares found must lie
within 1 % (absolute) of the stated ones, and the record's heat of formation must be the heat of
those amounts over the formula's mass, to the whole cal/g. "atoms per N g" is the formula's mass.

Salts. A formula basis of the form

    salt: 2 CH9N6(+1) triaminoguanidinium; C2N10(-2) 5,5'-azotetrazolate

names the ions, each with its count (1 when left out), its formula in the usual notation and its
charge. The written formula must be the ions' atoms exactly, and the charges must add up to zero.
A parity test cannot see a salt whose formula is off by two nitrogens; this one does.

Group sums. A heat basis of the form

    estimate: group sum: 50 C4H6 at 15.5 kJ/mol (polybutadiene unit); 2 CHO2 at -395 kJ/mol (carboxyl end group), -15 kJ/mol

builds a record from groups, each with its count, formula and heat: the groups' atoms must be the
written formula and their heats must add up to the stated total, so a family of records built by
one rule cannot drift from it.

Stated heats. A heat basis that ends its figures with "H kJ/mol" (the compound's heat of formation
per the written formula) must give the record's cal/g over the formula's mass, to the whole cal/g,
unless it says the heat is taken "per gram" of something else.

The file is 1,092 lines of 80 columns and the end mark "]" in column 81, each followed by a
carriage return and line feed: 90,636 bytes. Record lines are laid out as
    1-4 flags, 5-8 line number, 10-39 name, 40-69 six groups (count I3, symbol A2),
    70-74 heat of formation, 75-80 density.
Only Python's standard library is used.
"""

import csv
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
TABLE = ROOT / "tools" / "qorcoded_records.tsv"
OUTPUT = ROOT / "data" / "QORCODED.DAF"
ELEMENTS_SOURCE = ROOT / "lib" / "tavix_core" / "src" / "elements.cpp"

FIRST_RECORD_LINE = 29
LAST_LINE = 1092
LINE_WIDTH = 81
COLUMNS = ["line", "flags", "name", "formula", "dhf_cal_g", "density_lb_in3", "phase",
           "name_basis", "flags_basis", "formula_basis", "dhf_basis", "density_basis"]

CAL_PER_KJ = 1000 / 4.184
SHARE_TOLERANCE_PERCENT = 1.0
SHARES_ALIKE_PERCENT = 0.01
HEAT_TOLERANCE_CAL_G = 1.0
MASS_BASIS_TOLERANCE = 0.01
MAX_COUNT = 999
MAX_GROUPS = 6

# Valence parity of the element table's symbols; the rest (transition metals, lanthanides and
# actinides of varying valence) are not tested. U2 and U4 stand in for boron and aluminum, U1, U3
# and U5 for beryllium, magnesium and carbon.
ODD_VALENCE = set("H D LI NA K RB CS FR B AL GA IN TL N P AS SB BI F CL BR I AT AG AU SC Y LA U2 U4".split())
EVEN_VALENCE = set("BE MG CA SR BA RA C SI GE SN PB O S SE TE PO HE NE AR KR XE RN ZN CD HG ZR HF TH "
                   "U1 U3 U5".split())
FORMULA_KINDS = ("average formula", "free radical", "alloy", "network solid")

HEADER_TEXT = [
    "",
    "QORCODED INGREDIENT FILE                     LAST MODIFIED 16-DEC 2026",
    "",
    "PUT NEW INGREDIENTS AT THE BOTTOM OF THE FILE.",
    "",
    "RECORD LAYOUT, ONE INGREDIENT PER LINE:",
    "  COLUMNS  1- 4  FLAGS, LETTERS THAT CLASSIFY THE INGREDIENT",
    "  COLUMNS  5- 9  SEQUENCE NUMBER",
    "  COLUMNS 10-39  INGREDIENT NAME",
    "  COLUMNS 40-69  SIX ELEMENT GROUPS, EACH AN ATOM COUNT (I3,",
    "                 RIGHT-JUSTIFIED) AND AN ELEMENT SYMBOL (A2,",
    "                 LEFT-JUSTIFIED); AN UNUSED GROUP HAS A COUNT OF 0",
    "  COLUMNS 70-74  HEAT OF FORMATION, CALORIES PER GRAM, WRITTEN",
    "                 WITHOUT A DECIMAL POINT",
    "  COLUMNS 75-80  DENSITY, POUNDS PER CUBIC INCH (OPTIONAL)",
    "",
    "FLAGS: A AIR   B FUEL   C LIQUID OR GASEOUS OXIDIZER",
    "       D MONOPROPELLANT   E METAL   F SOLID OXIDIZER   G BINDER",
    "       H CURATIVE   I ADDITIVE   J EXPLOSIVE",
    "",
    "A LINE BEGINNING WITH + CARRIES THE REST OF A NAME LONGER THAN",
    "30 CHARACTERS; A LINE BEGINNING WITH * IS A COMMENT.",
    "",
    "",
    "",
]

SALT_BASIS = re.compile(r"salt: (.+)")
SALT_ION = re.compile(r"(?:(\d+) )?([A-Z][A-Za-z0-9.]*)\(([+-]\d+)\) (.+)")
GROUP_SUM_BASIS = re.compile(r"estimate: group sum: (.+), (-?\d+(?:\.\d+)?) kJ/mol")
GROUP = re.compile(r"(\d+) ([A-Z][A-Za-z0-9.]*) at (-?\d+(?:\.\d+)?) kJ/mol \((.+)\)")
STATED_HEAT = re.compile(r"(-?\d+(?:\.\d+)?) kJ/mol")
GROUP_SUM_TOLERANCE_KJ = 0.05
MIXTURE_BASIS = re.compile(r"mixture by weight \(average formula\), atoms per (\d+) g: (.+)")
MIXTURE_COMPONENT = re.compile(
    r"(\d+(?:\.\d+)?) % (?:record (\d+)|([A-Za-z][A-Za-z0-9.]*) at (-?\d+(?:\.\d+)?) kJ/mol)(?: \((.+)\))?")


class TableError(Exception):
    pass


def element_weights():
    """Symbol -> atomic weight, read from the program's element table so both stay one list."""
    rows = re.findall(r'^\s*\{"([A-Z][A-Z0-9]?)",\s*([0-9.]+),', ELEMENTS_SOURCE.read_text(), re.MULTILINE)
    if len(rows) != 99:
        raise TableError(f"expected 99 element symbols in {ELEMENTS_SOURCE}, found {len(rows)}")
    return {symbol: float(weight) for symbol, weight in rows}


def upper_ascii_text(value, width, what, line):
    if len(value) > width:
        raise TableError(f"line {line}: {what} {value!r} is longer than {width} characters")
    if not value.isascii() or value != value.upper() or "\t" in value:
        raise TableError(f"line {line}: {what} {value!r} is not upper-case ASCII")
    if value != value.strip():
        raise TableError(f"line {line}: {what} {value!r} has blanks at an end")


def parse_formula(text, weights, line):
    groups = []
    for part in text.split(","):
        match = re.fullmatch(r"\s*([A-Z][A-Z0-9]?)\s+(\d+)\s*", part)
        if not match:
            raise TableError(f"line {line}: formula group {part.strip()!r} is not 'SYMBOL COUNT'")
        symbol, count = match.group(1), int(match.group(2))
        if symbol not in weights:
            raise TableError(f"line {line}: {symbol} is not in the element table")
        if not 1 <= count <= MAX_COUNT:
            raise TableError(f"line {line}: count {count} of {symbol} is outside 1 to {MAX_COUNT}")
        groups.append((symbol, count))
    if not 1 <= len(groups) <= MAX_GROUPS:
        raise TableError(f"line {line}: {len(groups)} element groups; a record holds one to six")
    return groups


def atoms_of(groups):
    atoms = {}
    for symbol, count in groups:
        atoms[symbol] = atoms.get(symbol, 0) + count
    return atoms


def mass_of(atoms, weights):
    return sum(weights[symbol] * count for symbol, count in atoms.items())


def parse_plain_formula(text, weights, line):
    """A formula in the usual notation ("NH4ClO4", "CH1.92"), as symbol -> count."""
    parts = re.findall(r"([A-Z][a-z]?)(\d+(?:\.\d+)?)?", text)
    if "".join(symbol + count for symbol, count in parts) != text:
        raise TableError(f"line {line}: component formula {text!r} is not in the usual notation")
    atoms = {}
    for symbol, count in parts:
        key = symbol.upper()
        if key not in weights:
            raise TableError(f"line {line}: {symbol} in {text} is not in the element table")
        atoms[key] = atoms.get(key, 0) + (float(count) if count else 1.0)
    return atoms


def parity_problem(groups, formula_basis):
    """Why no closed-shell molecule has this formula, or None."""
    atoms = atoms_of(groups)
    if len(atoms) == 1 or any(kind in formula_basis for kind in FORMULA_KINDS):
        return None
    if any(symbol not in ODD_VALENCE and symbol not in EVEN_VALENCE for symbol in atoms):
        return None
    odd = sum(count for symbol, count in atoms.items() if symbol in ODD_VALENCE)
    if odd % 2 == 0:
        return None
    return (f"its atoms of odd valence add up to {odd}, so no molecule has this formula; correct it, "
            f"or say in its formula basis which of {', '.join(FORMULA_KINDS)} it is")


class Component:
    def __init__(self, percent, atoms, heat_kj_mol, label):
        self.percent = percent
        self.atoms = atoms
        self.heat_kj_mol = heat_kj_mol
        self.label = label


def mixture_components(row, records, weights):
    """The stated components of a mixture row and its stated atom basis in grams, or None."""
    line = row["line"]
    basis = row["formula_basis"]
    if not basis.startswith("mixture"):
        return None
    match = MIXTURE_BASIS.fullmatch(basis)
    if not match:
        raise TableError(f"line {line}: a mixture's formula basis reads 'mixture by weight (average formula), "
                         f"atoms per N g: P % record L; P % FORMULA at H kJ/mol (what it is); ...'")
    components = []
    for text in match.group(2).split("; "):
        part = MIXTURE_COMPONENT.fullmatch(text)
        if not part:
            raise TableError(f"line {line}: mixture component {text!r} is not 'P % record L' "
                             f"or 'P % FORMULA at H kJ/mol'")
        percent = float(part.group(1))
        if part.group(2):
            source = records.get(part.group(2))
            if source is None or source["line"] == line:
                raise TableError(f"line {line}: component record {part.group(2)} is not another record")
            atoms = atoms_of(parse_formula(source["formula"], weights, source["line"]))
            heat = int(source["dhf_cal_g"]) / CAL_PER_KJ * mass_of(atoms, weights)
            label = f"record {part.group(2)}"
        else:
            atoms = parse_plain_formula(part.group(3), weights, line)
            heat = float(part.group(4))
            label = part.group(3)
        components.append(Component(percent, atoms, heat, label))
    total = sum(component.percent for component in components)
    if abs(total - 100) > 1e-6:
        raise TableError(f"line {line}: the mixture's percentages add up to {total:g}, not 100")
    return int(match.group(1)), components


def solve_linear(matrix, vector):
    """Gaussian elimination with partial pivoting; None when the system is singular."""
    size = len(vector)
    rows = [list(matrix[index]) + [vector[index]] for index in range(size)]
    scale = max(abs(value) for row in rows for value in row[:size]) or 1.0
    for column in range(size):
        pivot = max(range(column, size), key=lambda index: abs(rows[index][column]))
        if abs(rows[pivot][column]) < 1e-9 * scale:
            return None
        rows[column], rows[pivot] = rows[pivot], rows[column]
        for index in range(size):
            if index != column:
                factor = rows[index][column] / rows[column][column]
                rows[index] = [a - factor * b for a, b in zip(rows[index], rows[column])]
    return [rows[index][size] / rows[index][index] for index in range(size)]


def decompose(atoms, components, weights, line):
    """The amounts of each component (formula units) whose atoms best make up `atoms`, by least
    squares on each element's mass."""
    symbols = sorted(set(atoms) | {symbol for component in components for symbol in component.atoms})
    for symbol in symbols:
        if symbol not in atoms:
            raise TableError(f"line {line}: the formula has no {symbol}, which its components hold")
        if not any(symbol in component.atoms for component in components):
            raise TableError(f"line {line}: no component holds the formula's {symbol}")
    columns = [[weights[symbol] * component.atoms.get(symbol, 0.0) for symbol in symbols]
               for component in components]
    target = [weights[symbol] * atoms[symbol] for symbol in symbols]
    normal = [[sum(a * b for a, b in zip(left, right)) for right in columns] for left in columns]
    projected = [sum(a * b for a, b in zip(column, target)) for column in columns]
    amounts = solve_linear(normal, projected)
    if amounts is None:
        raise TableError(f"line {line}: its components cannot be told apart by their elements")
    return amounts


def mixture_figures(atoms, components, weights, line):
    """(shares in percent by weight, heat of formation in cal/g, percent of the formula's mass that
    the components leave unexplained) of a formula made of components."""
    amounts = decompose(atoms, components, weights, line)
    masses = [amount * mass_of(component.atoms, weights) for amount, component in zip(amounts, components)]
    shares = [100 * mass / sum(masses) for mass in masses]
    heat_kj = sum(amount * component.heat_kj_mol for amount, component in zip(amounts, components))
    formula_mass = mass_of(atoms, weights)
    made = {symbol: sum(amount * component.atoms.get(symbol, 0.0) for amount, component in zip(amounts, components))
            for symbol in atoms}
    unexplained = sum(weights[symbol] * abs(count - made[symbol]) for symbol, count in atoms.items())
    return shares, heat_kj / formula_mass * CAL_PER_KJ, 100 * unexplained / formula_mass


def mixture_problem(row, records, weights):
    """Why a mixture row's formula or heat does not follow from its components, or None."""
    parsed = mixture_components(row, records, weights)
    if parsed is None:
        return None
    basis_grams, components = parsed
    atoms = atoms_of(parse_formula(row["formula"], weights, row["line"]))
    shares, heat, _ = mixture_figures(atoms, components, weights, row["line"])
    for share, component in zip(shares, components):
        if abs(share - component.percent) > SHARE_TOLERANCE_PERCENT:
            return (f"its formula holds {share:.1f} % of {component.label}, not the stated {component.percent:g} %; "
                    f"run tools/make_qorcoded.py --mixtures for a formula that keeps the stated shares")
    if abs(heat - int(row["dhf_cal_g"])) > HEAT_TOLERANCE_CAL_G:
        return f"its components give {heat:.1f} cal/g for the written formula, not {row['dhf_cal_g']}"
    mass = mass_of(atoms, weights)
    if abs(mass - basis_grams) > MASS_BASIS_TOLERANCE * mass:
        return f"its formula weighs {mass:.0f} g, not the stated {basis_grams} g"
    return None


def formula_words(atoms):
    return " ".join(f"{symbol}{count:g}" for symbol, count in sorted(atoms.items()))


def salt_problem(row, atoms, weights):
    """Why a salt's written formula is not the sum of its named ions, or None."""
    match = SALT_BASIS.fullmatch(row["formula_basis"])
    if not match:
        if row["formula_basis"].startswith("salt"):
            return "a salt's formula basis reads 'salt: N FORMULA(+C) name; FORMULA(-C) name'"
        return None
    made, charge = {}, 0
    for text in match.group(1).split("; "):
        ion = SALT_ION.fullmatch(text)
        if not ion:
            return f"ion {text!r} is not 'N FORMULA(+C) name'"
        count = int(ion.group(1) or 1)
        for symbol, number in parse_plain_formula(ion.group(2), weights, row["line"]).items():
            made[symbol] = made.get(symbol, 0) + count * number
        charge += count * int(ion.group(3))
    if charge != 0:
        return f"its ions' charges add up to {charge:+d}, not 0"
    if made != atoms:
        return f"its ions make {formula_words(made)}, not the written {formula_words(atoms)}"
    return None


def group_sum_problem(row, atoms, weights):
    """Why a record built by a group sum is not what its groups make, or None."""
    basis = row["dhf_basis"]
    if "group sum" not in basis:
        return None
    match = GROUP_SUM_BASIS.fullmatch(basis)
    if not match:
        return ("a group sum's heat basis reads 'estimate: group sum: N FORMULA at H kJ/mol (what it is); ..., "
                "TOTAL kJ/mol'")
    made, heat = {}, 0.0
    for text in match.group(1).split("; "):
        group = GROUP.fullmatch(text)
        if not group:
            return f"group {text!r} is not 'N FORMULA at H kJ/mol (what it is)'"
        count = int(group.group(1))
        for symbol, number in parse_plain_formula(group.group(2), weights, row["line"]).items():
            made[symbol] = made.get(symbol, 0) + count * number
        heat += count * float(group.group(3))
    if made != atoms:
        return f"its groups make {formula_words(made)}, not the written {formula_words(atoms)}"
    stated = float(match.group(2))
    if abs(heat - stated) > GROUP_SUM_TOLERANCE_KJ:
        return f"its groups add up to {heat:g} kJ/mol, not the stated {stated:g}"
    return None


def stated_heat_problem(row, atoms, weights):
    """Why a heat stated per mole in the basis is not the record's heat per gram, or None."""
    basis = row["dhf_basis"]
    figures = STATED_HEAT.findall(basis)
    if not figures or "per gram" in basis:
        return None
    mass = mass_of(atoms, weights)
    heat = float(figures[-1]) * CAL_PER_KJ / mass
    if abs(heat - int(row["dhf_cal_g"])) > HEAT_TOLERANCE_CAL_G:
        return (f"its heat basis states {figures[-1]} kJ/mol, which is {heat:.1f} cal/g over the written "
                f"formula ({mass:.2f} g/mol), not {row['dhf_cal_g']}")
    return None


def best_mixture_formula(row, records, weights):
    """(groups, shares, heat) of the whole-number formula, counts 1 to 999, that keeps the stated
    shares of a mixture best; elements in the order the row writes them."""
    _, components = mixture_components(row, records, weights)
    per_gram = {}
    for component in components:
        moles_per_gram = component.percent / 100 / mass_of(component.atoms, weights)
        for symbol, count in component.atoms.items():
            per_gram[symbol] = per_gram.get(symbol, 0.0) + moles_per_gram * count
    written = [symbol for symbol, _ in parse_formula(row["formula"], weights, row["line"])]
    order = [symbol for symbol in dict.fromkeys(written) if symbol in per_gram]
    order += sorted(symbol for symbol in per_gram if symbol not in order)
    if len(order) > MAX_GROUPS:
        raise TableError(f"line {row['line']}: a mixture of {len(order)} elements does not fit six groups")
    largest = max(per_gram.values())
    # Each element's count changes where grams * atoms-per-gram crosses a half; one trial between
    # each two neighbouring crossings sees every whole-number formula up to the largest count.
    crossings = sorted({(half + 0.5) / rate for rate in per_gram.values()
                        for half in range(int(MAX_COUNT * rate / largest) + 1)})
    # (largest share error plus the mass the components leave unexplained, in percent; atoms, shares,
    # heat), smallest formula first
    candidates = []
    for low, high in zip(crossings, crossings[1:]):
        grams = (low + high) / 2
        atoms = {symbol: round(grams * per_gram[symbol]) for symbol in order}
        if min(atoms.values()) < 1:
            continue
        if max(atoms.values()) > MAX_COUNT:
            break
        try:
            shares, heat, unexplained = mixture_figures(atoms, components, weights, row["line"])
        except TableError:
            continue
        error = max(abs(share - component.percent) for share, component in zip(shares, components))
        candidates.append((error + unexplained, atoms, shares, heat))
    if not candidates:
        raise TableError(f"line {row['line']}: no whole-number formula keeps its components apart")
    # Errors closer than a hundredth of a percent are alike; the smallest such formula reads best.
    least = min(candidate[0] for candidate in candidates)
    _, atoms, shares, heat = next(candidate for candidate in candidates if candidate[0] <= least + SHARES_ALIKE_PERCENT)
    return [(symbol, atoms[symbol]) for symbol in order], shares, heat


def record_line(row, weights, records):
    line = int(row["line"])
    flags = row["flags"]
    if not re.fullmatch(r"[A-J]{0,4}", flags):
        raise TableError(f"line {line}: flags {flags!r} are not up to four letters A to J")
    name = row["name"]
    if not name:
        raise TableError(f"line {line}: a record needs a name")
    upper_ascii_text(name, 30, "name", line)
    groups = parse_formula(row["formula"], weights, line)
    dhf = row["dhf_cal_g"]
    if not re.fullmatch(r"-?\d+", dhf) or len(dhf) > 5:
        raise TableError(f"line {line}: heat of formation {dhf!r} is not a whole number of at most 5 characters")
    density = row["density_lb_in3"]
    if not re.fullmatch(r"\d*\.\d{4}", density) or len(density) > 6:
        raise TableError(f"line {line}: density {density!r} is not written like .0704")
    if row["phase"] not in ("solid", "liquid", "gas"):
        raise TableError(f"line {line}: phase {row['phase']!r} is not solid, liquid or gas")
    for column in COLUMNS[7:]:
        if not row[column].strip():
            raise TableError(f"line {line}: {column} is empty")
    atoms = atoms_of(groups)
    problems = (parity_problem(groups, row["formula_basis"]), mixture_problem(row, records, weights),
                salt_problem(row, atoms, weights), group_sum_problem(row, atoms, weights),
                stated_heat_problem(row, atoms, weights))
    for problem in problems:
        if problem:
            raise TableError(f"line {line} {name}: {problem}")
    group_text = "".join(f"{count:>3}{symbol:<2}" for symbol, count in groups)
    group_text += "  0  " * (MAX_GROUPS - len(groups))
    return f"{flags:<4}{line:>4} {name:<30}{group_text}{dhf:>5}{density:>6}]"


def continuation_line(row):
    line = int(row["line"])
    rest = row["name"]
    upper_ascii_text(rest, 66, "continued name", line)
    return f"+   {line:>4}      {rest:<66}]"


def header_lines():
    if len(HEADER_TEXT) != 25 or any(len(text) > 70 for text in HEADER_TEXT):
        raise TableError("the header box holds 25 lines of at most 70 characters")
    border = lambda number: f"****{number:>4}" + "*" * 72 + "]"
    lines = [border(1)]
    for number, text in enumerate(HEADER_TEXT, start=2):
        lines.append(f"*   {number:>4} {text:<70}*]")
    lines.append(border(27))
    lines.append(f"+   {28:>4}" + " " * 72 + "]")
    return lines


def read_table(path=TABLE):
    with path.open(newline="", encoding="ascii") as handle:
        reader = csv.DictReader(handle, delimiter="\t", quoting=csv.QUOTE_NONE)
        if reader.fieldnames != COLUMNS:
            raise TableError(f"{path.name}: the heading row must be {' '.join(COLUMNS)}")
        return [{key: (value or "") for key, value in row.items()} for row in reader]


def records_by_line(rows):
    return {row["line"]: row for row in rows if row["flags"] != "+"}


def build(rows):
    weights = element_weights()
    records = records_by_line(rows)
    lines = header_lines()
    previous_was_record = False
    for expected, row in enumerate(rows, start=FIRST_RECORD_LINE):
        if row["line"] != str(expected):
            raise TableError(f"row for line {row['line']} where line {expected} belongs")
        if row["flags"] == "+":
            if not previous_was_record:
                raise TableError(f"line {expected}: a continuation line must follow a record")
            lines.append(continuation_line(row))
        else:
            lines.append(record_line(row, weights, records))
            previous_was_record = True
    if len(lines) != LAST_LINE:
        raise TableError(f"the table ends at line {len(lines)}, not {LAST_LINE}")
    for number, text in enumerate(lines, start=1):
        if len(text) != LINE_WIDTH:
            raise TableError(f"line {number} came out {len(text)} characters wide")
    return "".join(text + "\r\n" for text in lines).encode("ascii")


def print_mixtures(rows):
    weights = element_weights()
    records = records_by_line(rows)
    for row in records.values():
        if mixture_components(row, records, weights) is None:
            continue
        groups, shares, heat = best_mixture_formula(row, records, weights)
        formula = ", ".join(f"{symbol} {count}" for symbol, count in groups)
        grams = mass_of(atoms_of(groups), weights)
        print(f"{row['line']}\t{row['name']}\t{formula}\t{round(heat)}\tatoms per {grams:.0f} g\t"
              f"shares {' / '.join(f'{share:.2f}' for share in shares)}")


def main(arguments):
    try:
        rows = read_table()
        if arguments == ["--mixtures"]:
            print_mixtures(rows)
            return 0
        content = build(rows)
    except TableError as error:
        print(f"make_qorcoded: {error}", file=sys.stderr)
        return 2
    if arguments == ["--check"]:
        if not OUTPUT.exists() or OUTPUT.read_bytes() != content:
            print(f"make_qorcoded: {OUTPUT} differs from {TABLE}; run tools/make_qorcoded.py", file=sys.stderr)
            return 1
        return 0
    if arguments:
        print(__doc__, file=sys.stderr)
        return 2
    OUTPUT.write_bytes(content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
