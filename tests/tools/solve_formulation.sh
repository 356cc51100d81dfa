#!/usr/bin/env bash
# ombrel-cmd's solve_formulation, recipe given by built-in ids, against tavix-solve on the same recipe given by
# the ingredients' names: the same result record, byte for byte. Arguments: ombrel-cmd, tavix-solve.
set -euo pipefail
cmd=$1
solve=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data
failures=0
expect() {  # expect NAME WANTED GOT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# Ammonium perchlorate, R45 HTPB and aluminium at 1000 psi in the chamber and 14.7 at the exit.
for database in cea legacy; do
  by_id=$("$cmd" solve_formulation '{"req": {"items": [{"index": 108, "grams": 68}, {"index": 788, "grams": 20},
    {"index": 34, "grams": 12}], "chamber_psi": 1000, "exit_psi": 14.7, "database": "'$database'"}}')
  by_name=$("$solve" <<<'{"items": [{"name": "AMMONIUM PERCHLORATE (AP)", "grams": 68},
    {"name": "R45 HTPB (UTC)", "grams": 20}, {"name": "ALUMINUM (PURE CRYSTALINE)", "grams": 12}],
    "chamber_psi": 1000, "exit_psi": 14.7, "database": "'$database'"}')
  expect "$database: solve_formulation answers what tavix-solve answers" "$by_name" "$by_id"
  shape=$(python3 -c 'import json, sys
result = json.loads(sys.argv[1])
print(",".join(result), len(result["nozzle"]), round(result["shifting"]["isp_s"]))' "$by_id")
  expect "$database: the record's keys in order, 100 nozzle rows, a shifting Isp of 251 s (the engine acceptance figure 250.77)" \
    "total_mass_g,density_g_cc,density_known,gram_atoms,system_enthalpy_cal,chamber,exhaust,frozen,shifting,frozen_at_throat,nozzle,species_considered,warnings,appearance,balance,transport 100 251" \
    "$shape"
done

# Text nested 100,000 deep is refused with a text at every door, never by the stack's end.
deep=$(python3 -c 'print("[" * 100000)')
out=$("$solve" <<<'{"items": '"$deep"', "chamber_psi": 1000}' 2>&1) && status=0 || status=$?
expect "tavix-solve refuses a deep request" "The request is not JSON: recursion limit exceeded at line 1 column 266 1" \
  "$out $status"
out=$(printf '{"id":1,"cmd":"solve_formulation","args":{"req":%s}}\n' "$deep" | "$cmd" --stdio) && status=0 || status=$?
expect "a deep request line is answered" '{"id":null,"ok":false,"error":"The request is not valid JSON."} 0' "$out $status"
"$cmd" solve_formulation '{"req": {"items": '"${deep:0:60000}"'}}' >/dev/null 2>&1 && status=0 || status=$?
expect "deep arguments are a usage error" 2 "$status"

exit $((failures > 0))
