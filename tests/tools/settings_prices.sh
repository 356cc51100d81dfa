#!/usr/bin/env bash
# ombrel-cmd keeps the page's settings and the ingredient prices in the application data folder, cleans the
# prices, and a run killed in the middle of its saves always leaves a file that the next run reads.
# Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
folder=$XDG_DATA_HOME/com.velmora.ombrel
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
prices() {  # prices PER_KG [UNIT [CURRENCY]]
  printf '{"prices":{"unit":"%s","currency":"%s","per_kg":%s}}' "${2:-kg}" "${3:-\$}" "$1"
}
DEFAULTS='{"unit":"kg","currency":"$","per_kg":{}} 0'

# Settings.
expect "no file: an empty object" "{} 0" "$(run get_settings)"
expect "no file: the default prices" "$DEFAULTS" "$(run get_prices)"
for value in '[1]' '"si"' 'null' '3' 'true'; do
  expect "settings $value are refused" "Settings must be an object. 1" "$(run set_settings "{\"settings\":$value}")"
done
expect "nothing was written by a refusal" "" "$(ls "$folder" 2>/dev/null || true)"
expect "the first save creates the folder" "null 0" "$(run set_settings '{"settings":{"zeta":{"b":1,"a":[2.5]},"units":"si"}}')"
expect "both keys come back, in byte order at every depth" '{"units":"si","zeta":{"a":[2.5],"b":1}} 0' \
  "$(run get_settings)"
expect "the file is pretty, without a final newline" \
  "$(printf '{\n  "units": "si",\n  "zeta": {\n    "a": [\n      2.5\n    ],\n    "b": 1\n  }\n}')" \
  "$(cat "$folder/settings.json")"
for stored in '[1, 2]' '"si"' '{"units": "si"} x' ''; do
  printf '%s' "$stored" >"$folder/settings.json"
  expect "a stored $stored reads as {}" "{} 0" "$(run get_settings)"
done

# Prices.
expect "four entries: only the usable one is kept, its name untrimmed" "null 0" \
  "$(run set_prices "$(prices '{"   ":5,"ZERO":0,"NEGATIVE":-1,"name ":12.5}')")"
expect "the cleaned prices" '{"unit":"kg","currency":"$","per_kg":{"name ":12.5}} 0' "$(run get_prices)"
run set_prices "$(prices '{"SORBITOL":12,"AMMONIUM PERCHLORATE":3.25,"KNO3":4}' KG '  Euro money ')" >/dev/null
expect "whole prices written with .0, names in byte order, unit and currency cleaned" \
  "$(printf '{\n  "unit": "kg",\n  "currency": "Euro",\n  "per_kg": {\n    "AMMONIUM PERCHLORATE": 3.25,\n    "KNO3": 4.0,\n    "SORBITOL": 12.0\n  }\n}')" \
  "$(cat "$folder/ingredient_prices.json")"
run set_prices "$(prices '{}' lb '   ')" >/dev/null
expect "lb stays, an all-blank currency becomes empty" '{"unit":"lb","currency":"","per_kg":{}} 0' "$(run get_prices)"
run set_prices "$(prices '{}' kg '€uro€')" >/dev/null
expect "four characters, not four bytes" '{"unit":"kg","currency":"€uro","per_kg":{}} 0' "$(run get_prices)"

before=$(cat "$folder/ingredient_prices.json")
expect "a null price is refused by the argument reading" 1 \
  "$(run set_prices "$(prices '{"KNO3":null}')" | awk '{print $NF}')"
expect "a missing per_kg is refused" 1 "$(run set_prices '{"prices":{"unit":"kg","currency":"$"}}' | awk '{print $NF}')"
expect "the file is unchanged by the refusals" "$before" "$(cat "$folder/ingredient_prices.json")"
expect "three values by position read as prices" "null 0" "$(run set_prices '{"prices":["lb","£",{"KNO3":2}]}')"
expect "prices by position" '{"unit":"lb","currency":"£","per_kg":{"KNO3":2.0}} 0' "$(run get_prices)"

for stored in '{"unit": "lb", "currency": "€", "per_kg": {"KNO3": null}}' '{"unit": "lb", "per_kg": {}}' \
  '{"unit": "lb", "unit": "kg", "currency": "€", "per_kg": {}}' '{"unit": "lb", "currency": "€", "per_kg": {}} x'; do
  printf '%s' "$stored" >"$folder/ingredient_prices.json"
  expect "stored $stored reads as the defaults" "$DEFAULTS" "$(run get_prices)"
done
printf '%s' '{"unit": "lb", "currency": "€", "per_kg": {"KNO3": 1, "KNO3": 2}, "note": 1}' >"$folder/ingredient_prices.json"
expect "a name given twice keeps its later price; unknown keys pass" '{"unit":"lb","currency":"€","per_kg":{"KNO3":2.0}} 0' \
  "$(run get_prices)"

# A file that reads as no settings or prices (damaged, or that cannot be read at all) is read as the
# defaults, and the next save keeps it aside rather than replacing it, saying so once.
printf '{"units": "si",' >"$folder/settings.json"
rm -f "$folder"/*.damaged*
expect "damaged settings read as {}" "{} 0" "$(run get_settings)"
said=$("$cmd" set_settings '{"settings":{"units":"imperial"}}' 2>&1 >/dev/null)
expect "the save keeps the damaged file aside" '{"units": "si",|{"units":"imperial"} 0' \
  "$(cat "$folder/settings.json.damaged")|$(run get_settings)"
expect "and says so once" 1 "$(grep -c "settings.json could not be read (.*); it was kept as .*settings.json.damaged" <<<"$said")"
expect "the next save has nothing to say" "" "$("$cmd" set_settings '{"settings":{"units":"si"}}' 2>&1 >/dev/null)"
rm "$folder/ingredient_prices.json"
mkfifo "$folder/ingredient_prices.json"
expect "prices that cannot be read are the defaults" "$DEFAULTS" "$(run get_prices)"
expect "the save keeps what stood there aside" "null 0|p" \
  "$(run set_prices "$(prices '{"KNO3":2}')" 2>/dev/null)|$(stat -c %A "$folder/ingredient_prices.json.damaged" | cut -c1)"
expect "the saved prices" '{"unit":"kg","currency":"$","per_kg":{"KNO3":2.0}} 0' "$(run get_prices)"

# Kill ombrel-cmd at a random moment of an endless run of price saves: the file must always read as prices
# that were saved, never fall back to the defaults.
saves() {
  local i=0
  while printf '{"id":%d,"cmd":"set_prices","args":{"prices":{"unit":"lb","currency":"€","per_kg":{"N%d":%d.5}}}}\n' \
    $i $i $((i + 1)); do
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
  expect "round $round: the saved prices read back" 1 \
    "$(run get_prices | grep -c '^{"unit":"lb","currency":"€","per_kg":{"N[0-9]*":[0-9]*\.5}} 0$' || true)"
done

exit $((failures > 0))
