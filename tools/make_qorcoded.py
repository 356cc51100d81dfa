#!/usr/bin/env python3
"""Writes data/QORCODED.DAF, the built-in ingredient file, from tools/qorcoded_records.tsv.

    python3 tools/make_qorcoded.py           # write data/QORCODED.DAF
    python3 tools/make_qorcoded.py --check   # exit 1 when data/QORCODED.DAF differs from the table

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

HEADER_TEXT = [
    "",
    "QORCODED INGREDIENT FILE                     LAST MODIFIED 29-SEP 1986",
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


class TableError(Exception):
    pass


def element_symbols():
    """The symbols of the program's element table, read from its source so both stay one list."""
    symbols = re.findall(r'^\s*\{"([A-Z][A-Z0-9]?)",', ELEMENTS_SOURCE.read_text(), re.MULTILINE)
    if len(symbols) != 99:
        raise TableError(f"expected 99 element symbols in {ELEMENTS_SOURCE}, found {len(symbols)}")
    return set(symbols)


def upper_ascii_text(value, width, what, line):
    if len(value) > width:
        raise TableError(f"line {line}: {what} {value!r} is longer than {width} characters")
    if not value.isascii() or value != value.upper() or "\t" in value:
        raise TableError(f"line {line}: {what} {value!r} is not upper-case ASCII")
    if value != value.strip():
        raise TableError(f"line {line}: {what} {value!r} has blanks at an end")


def parse_formula(text, symbols, line):
    groups = []
    for part in text.split(","):
        match = re.fullmatch(r"\s*([A-Z][A-Z0-9]?)\s+(\d+)\s*", part)
        if not match:
            raise TableError(f"line {line}: formula group {part.strip()!r} is not 'SYMBOL COUNT'")
        symbol, count = match.group(1), int(match.group(2))
        if symbol not in symbols:
            raise TableError(f"line {line}: {symbol} is not in the element table")
        if not 1 <= count <= 999:
            raise TableError(f"line {line}: count {count} of {symbol} is outside 1 to 999")
        groups.append((symbol, count))
    if not 1 <= len(groups) <= 6:
        raise TableError(f"line {line}: {len(groups)} element groups; a record holds one to six")
    return groups


def record_line(row, symbols):
    line = int(row["line"])
    flags = row["flags"]
    if not re.fullmatch(r"[A-J]{0,4}", flags):
        raise TableError(f"line {line}: flags {flags!r} are not up to four letters A to J")
    name = row["name"]
    if not name:
        raise TableError(f"line {line}: a record needs a name")
    upper_ascii_text(name, 30, "name", line)
    groups = parse_formula(row["formula"], symbols, line)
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
    group_text = "".join(f"{count:>3}{symbol:<2}" for symbol, count in groups)
    group_text += "  0  " * (6 - len(groups))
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


def read_table():
    with TABLE.open(newline="", encoding="ascii") as handle:
        reader = csv.DictReader(handle, delimiter="\t", quoting=csv.QUOTE_NONE)
        if reader.fieldnames != COLUMNS:
            raise TableError(f"{TABLE.name}: the heading row must be {' '.join(COLUMNS)}")
        return [{key: (value or "") for key, value in row.items()} for row in reader]


def build():
    symbols = element_symbols()
    lines = header_lines()
    previous_was_record = False
    for expected, row in enumerate(read_table(), start=FIRST_RECORD_LINE):
        if row["line"] != str(expected):
            raise TableError(f"row for line {row['line']} where line {expected} belongs")
        if row["flags"] == "+":
            if not previous_was_record:
                raise TableError(f"line {expected}: a continuation line must follow a record")
            lines.append(continuation_line(row))
        else:
            lines.append(record_line(row, symbols))
            previous_was_record = True
    if len(lines) != LAST_LINE:
        raise TableError(f"the table ends at line {len(lines)}, not {LAST_LINE}")
    for number, text in enumerate(lines, start=1):
        if len(text) != LINE_WIDTH:
            raise TableError(f"line {number} came out {len(text)} characters wide")
    return "".join(text + "\r\n" for text in lines).encode("ascii")


def main(arguments):
    try:
        content = build()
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
