#!/usr/bin/env bash
# ombrel-cmd keeps the user's custom ingredients across runs, and a run killed in the middle of its saves
# always leaves a file that the next run reads. Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data
folder=$XDG_DATA_HOME/com.velmora.ombrel
file=$folder/custom_ingredients.json
failures=0
expect() {  # expect NAME WANTED GOT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
input() {
  printf '{"input":{"name":"%s","formula":"C6 H14 O6","dhf_cal_g":-1300,"density_g_cc":1.49,"category":"Fuel"}}' "$1"
}
run() {
  local out status
  out=$("$cmd" "$@") && status=0 || status=$?
  echo "$out $status"
}
# The ids of the custom ingredients that a new run lists, one line: built-in ids have at most four digits.
custom_ids() {
  "$cmd" list_ingredients | { grep -o '"index":[0-9]\{7,\}' || true; } | cut -d: -f2 | tr '\n' ' '
}

expect "a new name gets the first custom id" "1000000 0" "$(run save_custom_ingredient "$(input 'Sorbitol blend')")"
expect "the same name in other letter case is refused" "An ingredient with that name already exists. 1" \
  "$(run save_custom_ingredient "$(input 'SORBITOL Blend')")"
expect "the next new name gets the next id" "1000001 0" "$(run save_custom_ingredient "$(input 'Dextrose blend')")"
expect "a later run lists both" "1000000 1000001 " "$(custom_ids)"
expect "delete" "null 0" "$(run delete_custom_ingredient '{"id": 1000000}')"
expect "delete the other" "null 0" "$(run delete_custom_ingredient '{"id": 1000001}')"
expect "ids are not handed out again after a delete" "1000002 0" \
  "$(run save_custom_ingredient "$(input 'Sorbitol blend')")"
expect "the list after the deletes" "1000002 " "$(custom_ids)"
twice='{"input":{"name":"One","formula":"C","dhf_cal_g":0,"density_g_cc":0,"category":"Fuel","name":"Two"}}'
expect "a key given twice is refused, not the later one taken" \
  "invalid args \`input\` for command \`save_custom_ingredient\`: duplicate field \`name\` 1" \
  "$(run save_custom_ingredient "$twice")"
expect "the same through --stdio" \
  '{"id":1,"ok":false,"error":"invalid args `input` for command `save_custom_ingredient`: duplicate field `name`"}' \
  "$(printf '{"id":1,"cmd":"save_custom_ingredient","args":%s}\n' "$twice" | "$cmd" --stdio)"
expect "nothing was saved" "1000002 " "$(custom_ids)"

# Kill ombrel-cmd at a random moment of an endless run of saves: the next run must read the file (not set
# it aside as damaged) and list every save that was answered, with the ids in order.
saves() {
  local i=0
  while printf '{"id":%d,"cmd":"save_custom_ingredient","args":{"input":{"name":"n%d","formula":"C","dhf_cal_g":0,"density_g_cc":0,"category":"Fuel"}}}\n' $i $i; do
    i=$((i + 1))
  done
}
for round in $(seq 1 15); do
  rm -rf "$folder"
  saves 2>/dev/null | "$cmd" --stdio >"$home/answers" &
  server=$!
  # Start the clock once saves are being answered (a loaded machine may take a while to start the
  # program), then kill at a random moment among them.
  for _ in $(seq 1 200); do
    grep -q '"ok":true' "$home/answers" 2>/dev/null && break
    sleep 0.1
  done
  sleep "0.$((RANDOM % 5))$((RANDOM % 10))"
  kill -KILL "$server"
  wait "$server" 2>/dev/null || true
  answered=$(grep -c '"ok":true' "$home/answers" || true)
  listed=$(custom_ids)
  count=$(wc -w <<<"$listed")
  expect "round $round: the next run reads the file" "" "$(ls "$folder" 2>/dev/null | grep damaged || true)"
  if ((count < answered)); then
    expect "round $round: every answered save is in the file" "$answered" "$count"
  fi
  if ((count > 0)); then
    expect "round $round: ids in order" "$(seq -s ' ' 1000000 $((1000000 + count - 1))) " "$listed"
  fi
  rounds_with_saves=$((${rounds_with_saves:-0} + (answered > 0)))
done
expect "saves were answered before the kill in most rounds" 1 "$((rounds_with_saves >= 8))"

# Two sessions saving at once (the window and a script, say): every answered save of either is in the
# file afterwards, and the file parses whenever it is read meanwhile.
rm -rf "$folder"
session() {  # session PREFIX
  for i in $(seq 1 200); do
    printf '{"id":%d,"cmd":"save_custom_ingredient","args":{"input":{"name":"%s%d","formula":"C","dhf_cal_g":0,"density_g_cc":0,"category":"Fuel"}}}\n' $i "$1" $i
  done | "$cmd" --stdio >"$home/answers-$1"
}
touch "$home/writing"
python3 - "$file" "$home/writing" >"$home/torn" <<'WATCH' &
import json, os, sys
torn = 0
while os.path.exists(sys.argv[2]):
    try:
        with open(sys.argv[1], encoding="utf-8") as handle:
            json.load(handle)
    except FileNotFoundError:
        pass
    except ValueError:
        torn += 1
print(torn)
WATCH
watcher=$!
session a &
first=$!
session b
wait "$first"
rm "$home/writing"
wait "$watcher"
expect "the file always parsed while both wrote" 0 "$(cat "$home/torn")"
expect "every save of both sessions was answered" "200 200" \
  "$(grep -c '"ok":true' "$home/answers-a") $(grep -c '"ok":true' "$home/answers-b")"
expect "every answered save is in the file" 400 "$(wc -w <<<"$(custom_ids)")"
expect "the names of both sessions" "a1 a200 b1 b200 " "$(python3 -c '
import json, sys
names = {item["name"] for item in json.load(open(sys.argv[1]))["items"]}
print(" ".join(n for n in ["a1", "a200", "b1", "b200"] if n in names), end=" ")' "$file")"

exit $((failures > 0))
