#!/usr/bin/env bash
# ombrel-cmd keeps My propellants in my_propellants.json in the application data folder: the shelf's
# numbering, replacing by name, refusals, a damaged or unreadable file left as it is, and a run killed in
# the middle of its saves always leaving a file that reads. Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
folder=$XDG_DATA_HOME/com.velmora.ombrel
file=$folder/my_propellants.json
failures=0
expect() {  # expect NAME WANTED GOT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
run() {
  local out status
  out=$("$cmd" "$@") && status=0 || status=$?
  echo "$out $status"
}
ONE_LINE='[{"name":"KNO3","grams":65}]'
save() {  # save NAME-JSON [ITEMS-JSON]
  run save_my_propellant "{\"saved\":\"2026-12-16\",\"recipe\":{\"name\":$1,\"items\":${2:-$ONE_LINE}}}"
}
names() {  # the shelf's ids and names, one "id:name" per entry
  "$cmd" list_my_propellants | python3 -c "import json,sys; print(' '.join('%d:%s' % (e['id'], e['name']) for e in json.load(sys.stdin)))"
}
shelf() {  # shelf NEXT_ID NAME... : a file with one entry per name, ids from 1
  local next=$1 items="" id=0
  shift
  for name in "$@"; do
    id=$((id + 1))
    items+="${items:+,}{\"id\":$id,\"name\":\"$name\",\"saved\":\"2026-01-0$id\",\"recipe\":{\"name\":\"$name\",\"items\":[1]}}"
  done
  mkdir -p "$folder"
  printf '{"next_id":%s,"items":[%s]}' "$next" "$items" >"$file"
}

expect "no file: an empty list" "[] 0" "$(run list_my_propellants)"
expect "no folder was made by reading" "" "$(ls "$XDG_DATA_HOME" 2>/dev/null || true)"
expect "the first save makes the folder and adds" "false 0" "$(save '" Red Mix "')"
expect "the file: pretty, sorted recipe keys, no final newline" \
  "$(printf '{\n  "next_id": 1,\n  "items": [\n    {\n      "id": 1,\n      "name": "Red Mix",\n      "saved": "2026-12-16",\n      "recipe": {\n        "items": [\n          {\n            "grams": 65,\n            "name": "KNO3"\n          }\n        ],\n        "name": " Red Mix "\n      }\n    }\n  ]\n}')" \
  "$(cat "$file")"
expect "the list, compact, keys in their order" \
  '[{"id":1,"name":"Red Mix","saved":"2026-12-16","recipe":{"items":[{"grams":65,"name":"KNO3"}],"name":" Red Mix "}}] 0' \
  "$(run list_my_propellants)"

shelf 4 one two three "red mix"
expect "a name in other letter case replaces that entry" "true 0" "$(save '"Red Mix"')"
expect "in its place, with the new spelling" "1:one 2:two 3:three 4:Red Mix" "$(names)"
expect "next_id unchanged by a replacement" '"next_id": 4' "$(grep -o '"next_id": [0-9]*' "$file")"

shelf 3 one two three
expect "deleting answers null" "null 0" "$(run delete_my_propellant '{"id":2}')"
expect "a new name after a delete takes a new id, last" "false 0" "$(save '"four"')"
expect "ids are never given twice" "1:one 3:three 4:four" "$(names)"
expect "an id not on the shelf is not an error" "null 0" "$(run delete_my_propellant '{"id":99}')"
expect "... and the shelf stays" "1:one 3:three 4:four" "$(names)"

for refused in '5|[1]|Give the recipe a name first.' '"  "|[1]|Give the recipe a name first.' \
  '""|[]|Give the recipe a name first.' '"x"|[]|The recipe has no ingredients yet.' \
  '"x"|{}|The recipe has no ingredients yet.'; do
  IFS='|' read -r name items text <<<"$refused"
  expect "name $name, items $items" "$text 1" "$(save "$name" "$items")"
done
expect "a recipe without items" "The recipe has no ingredients yet. 1" \
  "$(run save_my_propellant '{"saved":"d","recipe":{"name":"x"}}')"

printf '{"items": [], "next_id": 7, "note": "x"}' >"$file"
expect "unknown keys pass; the next id follows next_id" "false 0" "$(save '"eight"')"
expect "written back without the unknown key" "$(printf '{\n  "next_id": 8,\n  "items": [')" "$(head -3 "$file")"
expect "the new entry" "8:eight" "$(names)"

# A file that does not read as a shelf is never replaced.
for damaged in '5|invalid type: integer `5`, expected struct RecipeShelf at line 1 column 1' \
  '{"next_id": 1}|missing field `items` at line 1 column 14' \
  '{"next_id": 1, "next_id": 2, "items": []}|duplicate field `next_id` at line 1 column 24' \
  '{"next_id": 1.0, "items": []}|invalid type: floating point `1.0`, expected u64 at line 1 column 15' \
  '[0, [[1, "a", 5, {}]]]|invalid type: integer `5`, expected a string at line 1 column 15' \
  '{"next_id": 0, "items": []} []|syntax error while parsing value - unexpected '"'"'['"'"'; expected end of input at line 1 column 29'; do
  IFS='|' read -r text reason <<<"$damaged"
  printf '%s' "$text" >"$file"
  for call in "list_my_propellants {}" 'delete_my_propellant {"id":1}' \
    'save_my_propellant {"saved":"d","recipe":{"name":"x","items":[1]}}'; do
    expect "$text: ${call%% *}" "Your saved propellants file is damaged ($reason): $file 1" "$(run ${call%% *} "${call#* }")"
  done
  expect "$text is left as it was" "$text" "$(cat "$file")"
done
printf '{"next_id": 1, "items": [%s1%s]}' "$(printf '[%.0s' $(seq 300))" "$(printf ']%.0s' $(seq 300))" >"$file"
expect "nesting past the bound is damage, not a crash" 1 "$(run list_my_propellants | grep -c 'damaged (recursion limit')"

# A file that cannot be read is not an empty shelf.
rm "$file"
ln -s my_propellants.json "$file"
expect "a link loop cannot be read" "Could not read your saved propellants: Too many levels of symbolic links 1" \
  "$(run list_my_propellants)"
expect "a save reports it and leaves the link" \
  "Could not read your saved propellants: Too many levels of symbolic links 1 my_propellants.json" \
  "$(save '"x"') $(readlink "$file")"
rm "$file"
expect "a deletion on no file writes the empty shelf" "null 0 $(printf '{\n  "next_id": 0,\n  "items": []\n}')" \
  "$(run delete_my_propellant '{"id":1}') $(cat "$file")"

# The fixed temporary name is made anew for every save: a second name of another file planted there keeps
# that file as it was, and a pipe there does not stop the save.
printf 'precious' >"$home/precious"
ln "$home/precious" "$file.tmp"
expect "a second name at the temporary name" "false 0|precious" "$(save '"linked"')|$(cat "$home/precious")"
mkfifo "$file.tmp"
expect "a pipe at the temporary name" "false 0" "$(timeout 20 "$cmd" save_my_propellant '{"saved":"d","recipe":{"name":"piped","items":[1]}}') $?"
expect "both saves are on the shelf" "1:linked 2:piped" "$(names)"
[[ ! -e "$file.tmp" ]] || { echo "FAIL the temporary file stayed"; failures=$((failures + 1)); }

# Kill ombrel-cmd at a random moment of an endless run of saves: the file must always read.
saves() {
  local i=0
  while printf '{"id":%d,"cmd":"save_my_propellant","args":{"saved":"d","recipe":{"name":"N%d","items":[%d]}}}\n' \
    $i $((i % 40)) $i; do
    i=$((i + 1))
  done
}
for round in $(seq 1 10); do
  saves 2>/dev/null | "$cmd" --stdio >"$home/answers" &
  server=$!
  for _ in $(seq 1 200); do
    grep -q '"ok":true' "$home/answers" 2>/dev/null && break
    sleep 0.1
  done
  sleep "0.$((RANDOM % 3))$((RANDOM % 10))"
  kill -KILL "$server"
  wait "$server" 2>/dev/null || true
  expect "round $round: the shelf reads back" 0 "$("$cmd" list_my_propellants >/dev/null; echo $?)"
done

exit $((failures > 0))
