#!/usr/bin/env python3
"""Judges a propellant library the way openMotor loads one, so a test can tell whether openMotor would
read a file this program wrote and keep every value in it.

    openmotor_judge.py LIBRARY [--entry NAME]

Exit status 0 when openMotor would load the library whole; 1 with the reasons on standard error when it
would fail to load it, would read it differently outside a UTF-8 locale, or would silently drop a value
(openMotor drops an out-of-range number). With --entry, the entry of that name must also be there, its
name trimmed, and every number of it a float.
"""
import argparse
import enum
import sys

import yaml

OLDEST_VERSION = (0, 4, 0)
NEWEST_VERSION = (0, 6, 0)
# Inclusive ranges of openMotor's propellant properties.
DENSITY = (1, 10000)
TAB_RANGES = {
    'minPressure': (0, 7e7),
    'maxPressure': (0, 7e7),
    'a': (1e-8, 2),
    'n': (-0.99, 0.99),
    'k': (1 + 1e-6, 10),
    't': (1, 10000),
    'm': (1e-6, 100),
}
FILE_TYPES = 'uilib.fileIO.fileTypes'


class FileType(enum.Enum):
    """openMotor's uilib.fileIO.fileTypes, which its files name by a Python tag."""
    PREFERENCES = 1
    PROPELLANTS = 2
    MOTOR = 3


class Loader(yaml.SafeLoader):
    """SafeLoader with the Python tags openMotor's writer (PyYAML's yaml.dump) gives its files: the version
    as a tuple, and the file type either by value (older Pythons) or by name through getattr."""


def python_tag(loader, suffix, node):
    if suffix == 'tuple':
        return tuple(loader.construct_sequence(node, deep=True))
    if suffix == 'name:' + FILE_TYPES:
        return FileType
    if suffix == 'object/apply:' + FILE_TYPES:
        return FileType(*loader.construct_sequence(node, deep=True))
    if suffix == 'object/apply:builtins.getattr':
        owner, name = loader.construct_sequence(node, deep=True)
        if owner is FileType and name in FileType.__members__:
            return FileType[name]
    raise yaml.constructor.ConstructorError(None, None, f'unexpected tag python/{suffix}', node.start_mark)


Loader.add_multi_constructor('tag:yaml.org,2002:python/', python_tag)


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def judge(path, entry):
    faults = []
    with open(path, 'rb') as stream:
        raw = stream.read()
    # openMotor opens the file in the locale's encoding, and its own writer keeps it ASCII.
    if not raw.isascii():
        faults.append('the file is not ASCII, so openMotor misreads it outside a UTF-8 locale')
    try:
        document = yaml.load(raw, Loader=Loader)
    except yaml.YAMLError as error:
        return faults + [f'openMotor cannot read the file: {error}']
    if not isinstance(document, dict):
        return faults + ['the file is not a mapping']
    if document.get('type') is not FileType.PROPELLANTS:
        faults.append(f"type is {document.get('type')!r}, not openMotor's tag for a propellant library")
    version = document.get('version')
    if not (isinstance(version, tuple) and len(version) == 3 and OLDEST_VERSION <= version <= NEWEST_VERSION):
        faults.append(f'version {version!r} is not one openMotor loads as it stands')
    data = document.get('data')
    if not isinstance(data, list):
        return faults + ['data is not a list']
    found = None
    for index, propellant in enumerate(data):
        where = f'data[{index}]'
        if not isinstance(propellant, dict):
            faults.append(f'{where} is not a mapping')
            continue
        # openMotor keeps any name as its text: PyYAML reads 1e5 written plain as text, 12 as a number.
        name = propellant.get('name')
        if name is None or isinstance(name, (list, dict)):
            faults.append(f'{where} has no name')
        elif entry is not None and str(name).strip() == entry.strip():
            found = propellant
        density = propellant.get('density')
        if not is_number(density):
            faults.append(f'{where} density {density!r} is not a number')
        elif not DENSITY[0] <= density <= DENSITY[1]:
            faults.append(f'{where} density {density!r} would be dropped')
        tabs = propellant.get('tabs')
        if not isinstance(tabs, list):
            faults.append(f'{where} tabs is not a list')
            continue
        ranges = []
        for number, tab in enumerate(tabs):
            here = f'{where}.tabs[{number}]'
            if not isinstance(tab, dict):
                faults.append(f'{here} is not a mapping')
                continue
            for key, (low, high) in TAB_RANGES.items():
                value = tab.get(key)
                if not is_number(value):
                    faults.append(f'{here} {key} {value!r} is not a number')
                elif not low <= value <= high:
                    faults.append(f'{here} {key} {value!r} would be dropped')
            if is_number(tab.get('minPressure')) and is_number(tab.get('maxPressure')):
                if not tab['maxPressure'] > tab['minPressure']:
                    faults.append(f'{here} maxPressure is not above minPressure')
                ranges.append((tab['minPressure'], tab['maxPressure']))
        ranges.sort()
        for (_, high), (low, _) in zip(ranges, ranges[1:]):
            if low < high:
                faults.append(f'{where} has overlapping tabs')
    if entry is not None:
        if found is None:
            faults.append(f'no entry named {entry.strip()!r}')
        else:
            if found['name'] != entry.strip():
                faults.append(f"the entry's name {found['name']!r} is not trimmed")
            numbers = [found.get('density')] + [value for tab in found.get('tabs') or [] for value in tab.values()]
            if not all(isinstance(value, float) for value in numbers):
                faults.append(f"the entry's numbers are not all floats: {numbers!r}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('library')
    parser.add_argument('--entry')
    arguments = parser.parse_args()
    faults = judge(arguments.library, arguments.entry)
    for fault in faults:
        print(f'{arguments.library}: {fault}', file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
