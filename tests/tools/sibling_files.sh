#!/usr/bin/env bash
# Files of other programs through ombrel-cmd and its queued file dialogs: openMotor motor files and
# test-stand fit files read into the Burn Rate page, BurnSim 4's propellant list (checked with xmllint)
# and openMotor's propellant library (checked with openmotor_judge.py, which loads it as openMotor does).
# Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
failures=0
expect() {  # expect NAME WANTED GOT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# Each line of standard input is one request; prints each answer's result or error as JSON, in order,
# every number as a float of ten significant digits.
answers() {
  "$cmd" --stdio | python3 -c 'import json, sys
number = lambda text: float("%.10g" % float(text))
load = lambda line: json.loads(line, parse_float=number, parse_int=number)
answers = sorted(map(load, sys.stdin.read().splitlines()), key=lambda a: a["id"])
for a in answers: print(json.dumps(a["result"] if a["ok"] else {"error": a["error"]}, ensure_ascii=False))'
}

# ---- openMotor motor files ----
cat >"$home/test motor.final.ric" <<'YAML'
data:
  grains:
  - properties: {coreDiameter: 0.0254, diameter: 0.0762, inhibitedEnds: Neither, length: 0.1524}
    type: BATES
  nozzle: {throat: 0.0127, throatLength: 0}
  propellant: {name: KNSB}
type: !!python/object/apply:uilib.fileIO.fileTypes
- 3
YAML
printf 'data:\n  grains: []\n  nozzle: {throat: 0.01}\n  propellant: {name: "Caf\xe9"}\n' >"$home/latin.ric"
got=$(printf '%s\n' \
  '{"id": 1, "cmd": "openmotor_import_firing", "dialogs": ["'"$home"'/test motor.final.ric"]}' \
  '{"id": 2, "cmd": "openmotor_import_firing", "dialogs": [null]}' \
  '{"id": 3, "cmd": "openmotor_import_firing", "dialogs": ["'"$home"'/latin.ric"]}' \
  '{"id": 4, "cmd": "openmotor_import_firing", "dialogs": ["'"$home"'/absent.ric"]}' | answers)
expect "openmotor_import_firing: a firing, null when cancelled, the system's texts for unreadable files" \
  '{"label": "test motor.final", "od_in": 3.0, "core_in": 1.0, "length_in": 6.0, "count": 1.0, "throat_in": 0.5, "end_burner": false, "propellant": "KNSB"}
null
{"error": "stream did not contain valid UTF-8"}
{"error": "No such file or directory"}' "$got"

# ---- Test-stand fit files ----
printf '{"law": {"a_mm_s": 5, "n": 0.4},\n "laws": [}' >"$home/broken.vmfit"
printf '[[[[1]]]]' >"$home/nested.json"
python3 -c 'print("[" * 600 + "]" * 600)' >"$home/deep.json"
printf '"\xff"' >"$home/latin.vmfit"
got=$(printf '%s\n' \
  '{"id": 1, "cmd": "open_burn_fit", "dialogs": ["'"$home"'/broken.vmfit"]}' \
  '{"id": 2, "cmd": "open_burn_fit", "dialogs": [null]}' \
  '{"id": 3, "cmd": "open_burn_fit", "dialogs": ["'"$home"'/nested.json"]}' \
  '{"id": 4, "cmd": "open_burn_fit", "dialogs": ["'"$home"'/deep.json"]}' \
  '{"id": 5, "cmd": "open_burn_fit", "dialogs": ["'"$home"'/latin.vmfit"]}' | answers)
mapfile -t lines <<<"$got"
expect "open_burn_fit: text that is not JSON names its line and column" \
  'That file is not valid JSON: ' "${lines[0]:11:29}"
[[ "${lines[0]}" =~ line\ 2\ column\ [0-9]+\"\}$ ]] || { echo "FAIL no line and column: ${lines[0]}"; failures=$((failures + 1)); }
expect "open_burn_fit: cancelled" 'null' "${lines[1]}"
expect "open_burn_fit: any JSON value, unchanged" '[[[[1.0]]]]' "$(tr -d ' ' <<<"${lines[2]}")"
[[ "${lines[3]}" == '{"error": "That file is not valid JSON: '* ]] || { echo "FAIL deep nesting: ${lines[3]:0:120}"; failures=$((failures + 1)); }
expect "open_burn_fit: bytes that are not UTF-8" '{"error": "stream did not contain valid UTF-8"}' "${lines[4]}"

# ---- BurnSim 4's propellant list ----
# The Documents folder comes from user-dirs.dirs.
documents=$home/Docs
mkdir -p "$documents" "$XDG_CONFIG_HOME"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$documents" >"$XDG_CONFIG_HOME/user-dirs.dirs"
list=$documents/burnsim4_propellants.xml
knsb='{"name": " KNSB ", "cstar_ft_s": 2990.51, "a": 0.0665, "n": 0.319, "density_lb_in3": 0.066752, "gamma": 1.136852, "molar_mass": 35.4139, "notes": "From Ombrel.\nTwo lines."}'
call() {  # call NAME ARGS: one command's result or error
  "$cmd" "$1" "$2" 2>&1 || true
}
well_formed() {  # well_formed NAME FILE
  xmllint --noout "$2" 2>/dev/null || { echo "FAIL $1: xmllint refuses $2"; failures=$((failures + 1)); }
}
expect "burnsim_add: no list" "{\"status\":\"missing\",\"path\":\"$list\"}" "$(call burnsim_add '{"propellant": '"$knsb"', "replace": false}')"
[[ ! -e "$list" && -z "$(ls "$documents")" ]] || { echo "FAIL burnsim_add created a file"; failures=$((failures + 1)); }

printf '<?xml version="1.0" encoding="utf-8"?>\r\n<!-- BurnSim 4 propellants -->\r\n<Propellants>\r\n' >"$list"
printf '  <Propellant   Name="Blue &amp; gold"  CStar = "4800" A="0.03" N="0.4" Density="0.0625" SpecificHeatRatio="1.21" MolarMass="23.6" Note="a > b">\r\n' >>"$list"
printf '    <Notes>mine</Notes>\r\n    <BurnRate Min="100" Max="1000"/>\r\n  </Propellant>\r\n' >>"$list"
printf '  <Propellant Name="Short" CStar="3000" />\r\n</Propellants>\r\n' >>"$list"
cp "$list" "$home/original.xml"
well_formed "the fixture" "$list"
expect "burnsim_add: added" "{\"status\":\"added\",\"path\":\"$list\"}" "$(call burnsim_add '{"propellant": '"$knsb"', "replace": false}')"
entry='<Propellant Name="KNSB" CStar="2990.5" A="0.0665" N="0.319" Density="0.06675" SpecificHeatRatio="1.1369" MolarMass="35.414"><Notes>From Ombrel.&#10;Two lines.</Notes></Propellant>'
inserted=$(python3 -c 'import sys
text = open(sys.argv[1], newline="").read()
end = text.rfind("</Propellants>")
print(text[:end] + sys.argv[2] + text[end:], end="")' "$home/original.xml" "$entry")
expect "burnsim_add: only the entry is inserted" "$inserted" "$(cat "$list")"
cmp -s "$list.bak" "$home/original.xml" || { echo "FAIL the backup is not the original"; failures=$((failures + 1)); }
[[ ! -e "$list.tmp" ]] || { echo "FAIL the temporary file stayed"; failures=$((failures + 1)); }
well_formed "after adding" "$list"
cp "$list" "$home/added.xml"
expect "burnsim_add: exists" "{\"status\":\"exists\",\"path\":\"$list\"}" \
  "$(call burnsim_add '{"propellant": {"name": "knsb", "cstar_ft_s": 1, "a": 0, "n": 0, "density_lb_in3": 1, "gamma": 1.2, "molar_mass": 20}, "replace": false}')"
cmp -s "$list" "$home/added.xml" || { echo "FAIL exists wrote the list"; failures=$((failures + 1)); }
blue='{"name": "BLUE & GOLD", "cstar_ft_s": 4850.04, "a": 0.031, "n": 0.41, "density_lb_in3": 0.063, "gamma": 1.2, "molar_mass": 24}'
expect "burnsim_add: updated" "{\"status\":\"updated\",\"path\":\"$list\"}" "$(call burnsim_add '{"propellant": '"$blue"', "replace": true}')"
expect "burnsim_add: only the six values change" \
  "$(sed -e 's/CStar = "4800" A="0.03" N="0.4" Density="0.0625" SpecificHeatRatio="1.21" MolarMass="23.6"/CStar = "4850" A="0.031" N="0.41" Density="0.063" SpecificHeatRatio="1.2" MolarMass="24"/' "$home/added.xml")" "$(cat "$list")"
well_formed "after updating" "$list"

# A name that holds an attribute and markup: one N per tag, and the entry is found again.
mix='{"name": "Mix N=3 & <x>", "cstar_ft_s": 3000, "a": 0.05, "n": 0.3, "density_lb_in3": 0.06, "gamma": 1.2, "molar_mass": 30}'
call burnsim_add '{"propellant": '"$mix"', "replace": false}' >/dev/null
expect "burnsim_add: the awkward name updates" "{\"status\":\"updated\",\"path\":\"$list\"}" \
  "$(call burnsim_add '{"propellant": '"${mix/0.3/0.35}"', "replace": true}')"
expect "one N in the awkward entry" '1' "$(grep -o '<Propellant Name="Mix N=3[^>]*>' "$list" | grep -o ' N="' | wc -l)"
expect "the awkward entry's N" ' N="0.35"' "$(grep -o '<Propellant Name="Mix N=3[^>]*>' "$list" | grep -o ' N="[^"]*"')"
well_formed "after the awkward name" "$list"

for broken in '' '<Propellants>' '<Propellants><Propellant Name="x" </Propellants>' '<Propellants><Propellant Name="x"><Notes/></Propellants>'; do
  rm -f "$list.bak" "$list.tmp"
  printf '%s' "$broken" >"$list"
  expect "burnsim_add on '$broken'" "BurnSim's propellant list is not in the expected format, so it was left untouched." \
    "$(call burnsim_add '{"propellant": '"$knsb"', "replace": true}')"
  [[ ! -e "$list.bak" && ! -e "$list.tmp" && "$(cat "$list")" == "$broken" ]] ||
    { echo "FAIL a list in the wrong format was touched: '$broken'"; failures=$((failures + 1)); }
done
expect "burnsim_add: a propellant without density" "The recipe has no usable density, which BurnSim needs." \
  "$(call burnsim_add '{"propellant": '"${knsb/0.066752/0}"', "replace": false}')"

got=$(printf '%s\n' \
  '{"id": 1, "cmd": "burnsim_save", "dialogs": ["'"$home"'/one burnsim.xml"], "args": {"propellant": '"$knsb"', "suggested": "KNSB burnsim.xml"}}' \
  '{"id": 2, "cmd": "burnsim_save", "dialogs": [null], "args": {"propellant": '"$knsb"', "suggested": "KNSB burnsim.xml"}}' | answers)
expect "burnsim_save: the path, null when cancelled" "\"$home/one burnsim.xml\""$'\n'"null" "$got"
expect "burnsim_save: one entry" "<Propellants>$entry</Propellants>" "$(cat "$home/one burnsim.xml")"
well_formed "the saved file" "$home/one burnsim.xml"

# ---- openMotor's propellant library ----
judge=$(dirname "$0")/openmotor_judge.py
library=$XDG_DATA_HOME/openMotor/propellants.yaml
propellant() {  # propellant NAME [KEY VALUE]: the KNSB propellant under NAME, one value changed
  python3 -c 'import json, sys
p = {"name": sys.argv[1], "density_g_cc": 1.841, "a": 0.0665, "n": 0.319, "gamma": 1.1361, "chamber_t_k": 1520,
     "molar_mass": 39.9, "min_pressure_psi": 0, "max_pressure_psi": 1500}
if len(sys.argv) > 3: p[sys.argv[2]] = json.loads(sys.argv[3])
print(json.dumps(p))' "$@"
}
judged() {  # judged NAME [ENTRY]
  python3 "$judge" "$library" ${2:+--entry "$2"} || { echo "FAIL $1: openMotor would not load the library"; failures=$((failures + 1)); }
}
expect "openmotor_add: no library" "{\"status\":\"missing\",\"path\":\"$library\"}" \
  "$(call openmotor_add '{"propellant": '"$(propellant KNSB)"', "replace": false}')"
[[ ! -e "$XDG_DATA_HOME/openMotor" ]] || { echo "FAIL openmotor_add created a folder"; failures=$((failures + 1)); }

mkdir -p "$XDG_DATA_HOME/openMotor"
cat >"$library" <<'YAML'
data:
- density: 1841.0
  name: KNSB
  tabs:
  - a: 8.87544e-05
    k: 1.1361
    m: 39.9
    maxPressure: 10300000.0
    minPressure: 0.0
    n: 0.319
    t: 1520.0
type: !!python/object/apply:uilib.fileIO.fileTypes
- 2
version: !!python/tuple
- 0
- 5
- 0
YAML
cp "$library" "$home/original.yaml"
judged "the fixture"
expect "openmotor_add: added" "{\"status\":\"added\",\"path\":\"$library\"}" \
  "$(call openmotor_add '{"propellant": '"$(propellant " Tom's Mix ")"', "replace": false}')"
judged "after adding" "Tom's Mix"
expect "openmotor_add: the other lines stay" "$(head -11 "$home/original.yaml")" "$(head -11 "$library")"
expect "openmotor_add: the new entry" "- density: 1841.0
  name: 'Tom''s Mix'" "$(sed -n '12,13p' "$library")"
cmp -s "$library.bak" "$home/original.yaml" || { echo "FAIL the library's backup is not the original"; failures=$((failures + 1)); }
expect "openmotor_add: exists" "{\"status\":\"exists\",\"path\":\"$library\"}" \
  "$(call openmotor_add '{"propellant": '"$(propellant "tom's mix")"', "replace": false}')"
expect "openmotor_add: replaced" "{\"status\":\"updated\",\"path\":\"$library\"}" \
  "$(call openmotor_add '{"propellant": '"$(propellant KNSB n 0.35)"', "replace": true}')"
judged "after replacing" "KNSB"
expect "openmotor_add: the replaced entry keeps its place" "    n: 0.35" "$(sed -n '10p' "$library")"
expect "openmotor_add: 0 to 1e9 Pa" "The highest pressure is above the 70 MPa openMotor accepts." \
  "$(call openmotor_add '{"propellant": '"$(propellant KNSB max_pressure_psi 145037.73773020)"', "replace": true}')"
for name in $'New\nline' $'New\x01' $'New\u0085'; do
  got=$(call openmotor_add '{"propellant": '"$(propellant "$name")"', "replace": false}')
  [[ "$got" == "The recipe name must be a single line." || "$got" == "The recipe name contains a character openMotor cannot read." ]] ||
    { echo "FAIL a name openMotor cannot read was taken: $got"; failures=$((failures + 1)); }
done
judged "after the refusals"

# Libraries openMotor itself wrote (tests/fixtures/openmotor): its default library, the list it emptied
# ("data: []"), and names it wrote plain (1e5) and with escapes (Pâte à sucre).
fixtures=$(dirname "$0")/../fixtures/openmotor
cp "$fixtures/propellants.yaml" "$library"
judged "openMotor's default library"
expect "openmotor_add: into openMotor's default library" "{\"status\":\"added\",\"path\":\"$library\"}" \
  "$(call openmotor_add '{"propellant": '"$(propellant KNSB)"', "replace": false}')"
judged "openMotor's default library, added to" "KNSB"
cp "$fixtures/emptied.yaml" "$library"
expect "openmotor_add: into the list openMotor emptied" "{\"status\":\"added\",\"path\":\"$library\"}" \
  "$(call openmotor_add '{"propellant": '"$(propellant KNSB)"', "replace": false}')"
judged "the emptied library, added to" "KNSB"
expect "openmotor_add: the emptied list opened" "data:
- density: 1841.0" "$(head -2 "$library")"
cp "$fixtures/names.yaml" "$library"
for name in 1e5 "pâte à sucre"; do
  expect "openmotor_add: $name is found" "{\"status\":\"exists\",\"path\":\"$library\"}" \
    "$(call openmotor_add '{"propellant": '"$(propellant "$name")"', "replace": false}')"
done
expect "openmotor_add: a name outside ASCII" "{\"status\":\"added\",\"path\":\"$library\"}" \
  "$(call openmotor_add '{"propellant": '"$(propellant "Crème brûlée")"', "replace": false}')"
judged "after adding a name outside ASCII" "Crème brûlée"
expect "openmotor_add: the name as openMotor writes it" '  name: "Cr\xE8me br\xFBl\xE9e"' "$(grep -F 'Cr\x' "$library")"

exit $((failures > 0))
