#!/usr/bin/env bash
# BurnSim 4's propellant list and openMotor's library are the user's files in other programs: adds that
# overlap (one ombrel-cmd session answers asynchronous commands on several threads, and two sessions may
# run at once) and adds killed in the middle never tear or empty them, and every add that was answered is
# in the file. Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
documents=$home/Docs
mkdir -p "$documents" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/openMotor"
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$documents" >"$XDG_CONFIG_HOME/user-dirs.dirs"
list=$documents/burnsim4_propellants.xml
library=$XDG_DATA_HOME/openMotor/propellants.yaml
judge=$(dirname "$0")/openmotor_judge.py
failures=0
expect() {  # expect NAME WANTED GOT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

fresh_list() {
  printf '<?xml version="1.0" encoding="utf-8"?>\n<Propellants>\n  <Propellant Name="Theirs" CStar="4800"><Notes>kept</Notes></Propellant>\n</Propellants>\n' >"$list"
}
fresh_library() {
  printf 'data:\n- density: 1841.0\n  name: Theirs\n  tabs:\n  - a: 8.87544e-05\n    k: 1.1361\n    m: 39.9\n    maxPressure: 10300000.0\n    minPressure: 0.0\n    n: 0.319\n    t: 1520.0\ntype: !!python/object/apply:uilib.fileIO.fileTypes\n- 2\nversion: !!python/tuple\n- 0\n- 5\n- 0\n' >"$library"
}
# One add request per line for names PREFIX0, PREFIX1, ...: COUNT of them, or without end.
adds() {  # adds PROGRAM PREFIX [COUNT]
  local i=0
  while [[ -z "${3:-}" || $i -lt $3 ]]; do
    if [[ $1 == burnsim ]]; then
      printf '{"id":%d,"cmd":"burnsim_add","args":{"replace":false,"propellant":{"name":"%s%d","cstar_ft_s":2990,"a":0.0665,"n":0.319,"density_lb_in3":0.0667,"gamma":1.1368,"molar_mass":35.41}}}\n' $i "$2" $i
    else
      printf '{"id":%d,"cmd":"openmotor_add","args":{"replace":false,"propellant":{"name":"%s%d","density_g_cc":1.841,"a":0.0665,"n":0.319,"gamma":1.1361,"chamber_t_k":1520,"molar_mass":39.9,"min_pressure_psi":0,"max_pressure_psi":1500}}}\n' $i "$2" $i
    fi
    i=$((i + 1))
  done
}
# The names an answers file says were added.
added() {  # added ANSWERS PREFIX
  python3 - "$1" "$2" <<'PY'
import json, sys
names = []
for line in open(sys.argv[1]):
    try:
        answer = json.loads(line)
    except ValueError:
        continue  # a line cut by the kill
    if answer.get("ok") and answer["result"]["status"] == "added":
        names.append(sys.argv[2] + str(answer["id"]))
print(" ".join(sorted(names)))
PY
}
# The names in the list or the library, as the programs themselves would read them.
listed() {  # listed PROGRAM
  if [[ $1 == burnsim ]]; then
    python3 -c 'import sys, xml.etree.ElementTree as t
print(" ".join(sorted(p.get("Name") for p in t.parse(sys.argv[1]).getroot().iter("Propellant"))))' "$list"
  else
    python3 -c 'import sys, yaml
class Loader(yaml.SafeLoader): pass
Loader.add_multi_constructor("", lambda loader, suffix, node: None)
print(" ".join(sorted(p["name"] for p in yaml.load(open(sys.argv[1]), Loader)["data"])))' "$library"
  fi
}
readable() {  # readable PROGRAM [FILE]: nothing when the program loads the file, else why not
  if [[ $1 == burnsim ]]; then
    xmllint --noout "${2:-$list}" 2>&1 || echo "not well-formed"
  else
    python3 "$judge" "${2:-$library}" 2>&1 || echo "openMotor would not load it"
  fi
}
leftovers() {  # the temporary files beside the list and the library
  (cd "$documents" && ls -A | grep '\.tmp$' || true; cd "$XDG_DATA_HOME/openMotor" && ls -A | grep '\.tmp$' || true) | tr '\n' ' '
}

# Forty adds at once in one session, and twenty more from a second session meanwhile.
for program in burnsim openmotor; do
  fresh_list
  fresh_library
  adds $program A 40 | "$cmd" --stdio >"$home/answers-a" &
  first=$!
  adds $program B 20 | "$cmd" --stdio >"$home/answers-b"
  wait "$first"
  expect "$program: every add of both sessions answered added" "40 20" \
    "$(wc -w <<<"$(added "$home/answers-a" A)") $(wc -w <<<"$(added "$home/answers-b" B)")"
  expect "$program: the file loads" "" "$(readable $program)"
  expect "$program: every answered add is there, with the entry that was there before" \
    "$(echo $(added "$home/answers-a" A) $(added "$home/answers-b" B) Theirs | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')" \
    "$(listed $program)"
  expect "$program: no temporary file is left" "" "$(leftovers)"
done
expect "the backup is a whole list that BurnSim reads" "" "$(readable burnsim "$list.bak")"
expect "the backup is a whole library that openMotor reads" "" "$(readable openmotor "$library.bak")"

# Sessions of endless adds killed at random moments: the file always loads, holds every add that was
# answered, and the next add removes what the killed one left behind.
for program in burnsim openmotor; do
  fresh_list
  fresh_library
  torn=0
  for round in $(seq 1 12); do
    adds $program "R${round}x" 2>/dev/null | "$cmd" --stdio >"$home/answers" &
    server=$!
    for _ in $(seq 1 200); do
      grep -q '"ok":true' "$home/answers" 2>/dev/null && break
      sleep 0.1
    done
    sleep "0.$((RANDOM % 3))$((RANDOM % 10))"
    kill -KILL "$server"
    wait "$server" 2>/dev/null || true
    if [[ -n "$(readable $program)" ]]; then
      torn=$((torn + 1))
      continue
    fi
    missing=$(comm -23 <(added "$home/answers" "R${round}x" | tr ' ' '\n' | sort) <(listed $program | tr ' ' '\n' | sort) | tr '\n' ' ')
    expect "$program round $round: every answered add is there" "" "$missing"
  done
  expect "$program: the file loaded after every kill" 0 "$torn"
  adds $program Last 1 | "$cmd" --stdio >/dev/null
  expect "$program: the next add leaves no temporary file" "" "$(leftovers)"
done

# Names planted where the older writer put its temporary file and its backup: the files they share are
# never written.
fresh_list
printf 'precious' >"$home/precious"
rm -f "$list.tmp" "$list.bak"
ln "$home/precious" "$list.tmp"
ln -s "$home/precious" "$list.bak"
adds burnsim Planted 1 | "$cmd" --stdio >/dev/null
expect "a second name and a link at the old names leave their file alone" "precious" "$(cat "$home/precious")"
expect "the backup is the list as it was" "$(printf '<?xml version="1.0" encoding="utf-8"?>\n<Propellants>\n  <Propellant Name="Theirs" CStar="4800"><Notes>kept</Notes></Propellant>\n</Propellants>')" \
  "$(cat "$list.bak")"
expect "the add went in" "Planted0 Theirs" "$(listed burnsim)"

exit $((failures > 0))
