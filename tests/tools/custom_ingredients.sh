#!/usr/bin/env bash
# ombrel-cmd keeps the user's custom ingredients across runs, a run killed in the middle of its saves
# always leaves a file that the next run reads, a file it cannot read is never replaced, and a save that
# fails on a full disk leaves nothing half done. Argument: the ombrel-cmd program.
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

# One session of save requests, answered one by one: `session_start COMMAND...`, then `ask REQUEST` prints
# the answer line. Synchronous commands answer before the next line is read.
session_start() {
  coproc SESSION { "$@" --stdio; }
}
ask() {
  local line
  printf '%s\n' "$1" >&"${SESSION[1]}"
  IFS= read -r line <&"${SESSION[0]}"
  echo "$line"
}
session_end() {
  exec {SESSION[1]}>&-
  wait "$SESSION_PID" 2>/dev/null || true
}
save_request() {  # save_request ID NAME
  printf '{"id":%d,"cmd":"save_custom_ingredient","args":%s}' "$1" "$(input "$2")"
}
listed_in_session() {  # the custom names the session lists
  # Asked first: the session's descriptors are not open in the parts of a pipeline.
  local answer
  answer=$(ask '{"id":0,"cmd":"list_ingredients"}')
  python3 -c 'import json, sys
print(" ".join(i["name"] for i in json.load(sys.stdin)["result"] if i["custom"]))' <<<"$answer"
}

# A store that becomes unreadable during a session (restored from a backup by another user, say) is
# never replaced: the save says so, and once the file reads again the save applies to what it holds.
rm -rf "$folder"
if [[ $(id -u) == 0 ]]; then
  chown -R 65534:65534 "$home"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
else
  as_user=()
fi
session_start "${as_user[@]}" "$cmd"
expect "the first save of the session" '{"id":1,"ok":true,"result":1000000}' "$(ask "$(save_request 1 Mine)")"
restored='{"next_id": 2, "items": [{"id": 1000000, "name": "Mine", "formula": "C", "dhf_cal_g": 0, "density_g_cc": 0, "category": "Fuel"}, {"id": 1000001, "name": "Restored", "formula": "C", "dhf_cal_g": 0, "density_g_cc": 0, "category": "Fuel"}]}'
rm "$file"
printf '%s' "$restored" >"$file"
if [[ $(id -u) == 0 ]]; then chown 0:0 "$file"; fi
chmod 600 "$file"
[[ $(id -u) == 0 ]] || chmod 000 "$file"
answer=$(ask "$(save_request 2 Another)")
expect "a save over a file it cannot read is refused"   "Could not save custom ingredients: $file cannot be read (Permission denied), so it was left as it is."   "$(python3 -c 'import json, sys; print(json.loads(sys.argv[1]).get("error"))' "$answer")"
chmod 644 "$file"
expect "the file was left as it was, nothing set aside" "$restored|" "$(cat "$file")|$(ls "$folder" | grep damaged || true)"
expect "once it reads, the save applies to what it holds" '{"id":3,"ok":true,"result":1000002}' \
  "$(ask "$(save_request 3 Another)")"
expect "the restored ingredient and both saves" "Mine Restored Another" "$(listed_in_session)"
session_end
[[ $(id -u) == 0 ]] && chown -R 0:0 "$home"

# A full disk: the failed save says the ingredient is not saved yet and leaves it out of the session's
# list, and a retry once there is room saves it under the id it would have had.
if unshare -rm true 2>/dev/null; then
  rm -rf "$folder"
  mkdir -p "$folder"
  unshare -rm bash -s -- "$cmd" "$folder" >"$home/full-disk" 2>&1 <<'FULL' || failures=$((failures + 1))
set -euo pipefail
cmd=$1 folder=$2
mount -t tmpfs -o size=256k tmpfs "$folder"
coproc SESSION { "$cmd" --stdio; }
ask() {
  local line
  printf '%s\n' "$1" >&"${SESSION[1]}"
  IFS= read -r line <&"${SESSION[0]}"
  echo "$line"
}
save() { ask '{"id":'$1',"cmd":"save_custom_ingredient","args":{"input":{"name":"'$2'","formula":"C","dhf_cal_g":0,"density_g_cc":0,"category":"Fuel"}}}'; }
names() { local answer; answer=$(ask '{"id":0,"cmd":"list_ingredients"}'); python3 -c 'import json, sys; print(" ".join(i["name"] for i in json.load(sys.stdin)["result"] if i["custom"]))' <<<"$answer"; }
status=0
check() { [[ "$2" == "$3" ]] || { printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"; status=1; }; }
check "a save with room" '{"id":1,"ok":true,"result":1000000}' "$(save 1 First)"
dd if=/dev/zero of="$folder/filler" bs=4096 2>/dev/null || true
failed=$(save 2 Second)
[[ $failed == *'No space left on device'*'The ingredient is not saved yet."}' ]] || { echo "FAIL the full disk's answer: $failed"; status=1; }
check "the unsaved ingredient is not in the session's list" "First" "$(names)"
rm "$folder/filler"
check "the retry saves it under the id it would have had" '{"id":3,"ok":true,"result":1000001}' "$(save 3 Second)"
check "both are in the list" "First Second" "$(names)"
check "and in the file" "First Second" "$(python3 -c 'import json, sys; print(" ".join(i["name"] for i in json.load(open(sys.argv[1]))["items"]))' "$folder/custom_ingredients.json")"
check "no temporary file is left" "" "$(ls "$folder" | grep tmp || true)"
exec {SESSION[1]}>&-
wait
exit $status
FULL
  cat "$home/full-disk"
else
  echo "skipped: the full-disk rows need a user namespace (unshare -rm) to mount a small file system"
fi

exit $((failures > 0))
