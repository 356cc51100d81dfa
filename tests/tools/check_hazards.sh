#!/usr/bin/env bash
# ombrel-cmd's check_hazards on potassium chlorate (a custom ingredient saved first, in the same session),
# sulfur, ammonium perchlorate and aluminium: the titles in severity order. Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data

# Built-in ids: 841 SULFUR, 108 AMMONIUM PERCHLORATE (AP), 34 ALUMINUM (PURE CRYSTALINE).
answers=$(printf '%s\n' \
  '{"id":1,"cmd":"save_custom_ingredient","args":{"input":{"name":"KCLO3","formula":"K1 Cl1 O3","dhf_cal_g":-398,"density_g_cc":2.32,"category":"Oxidizer"}}}' \
  '{"id":2,"cmd":"check_hazards","args":{"items":[{"index":1000000,"grams":30},{"index":841,"grams":10},{"index":108,"grams":40},{"index":34,"grams":20}],"chamberTK":null}}' |
  "$cmd" --stdio)
titles=$(python3 -c 'import json, sys
answers = {a["id"]: a for a in map(json.loads, sys.stdin.read().splitlines())}
assert answers[1] == {"id": 1, "ok": True, "result": 1000000}, answers[1]
print("\n".join(flag["title"] for flag in answers[2]["result"]))' <<<"$answers")
wanted='Chlorate with sulfur
Chlorate with an ammonium salt
Chlorate with metal powder
Chlorate oxidizer
Perchlorate with sulfur'
if [[ "$titles" != "$wanted" ]]; then
  printf 'FAIL check_hazards titles\n  wanted:\n%s\n  got:\n%s\n' "$wanted" "$titles"
  exit 1
fi
