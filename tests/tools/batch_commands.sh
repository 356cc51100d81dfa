#!/usr/bin/env bash
# The batch commands through ombrel-cmd in a fresh home: logging, sharing against a library fixture,
# measured values, deleting, a damaged log and a log edited by hand. Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
unset XDG_DOCUMENTS_DIR
log=$XDG_DATA_HOME/com.velmora.ombrel/batch_log.json
velmora=$home/Documents/Velmora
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
PROPELLANT_ID=vmp_00112233445566778899aabb
entry() {  # entry ROWS [EXTRA MEMBERS]
  printf '{"recipe":"Blue","date":"2024-05-17","batch":"B-1","summary":"s","rows":%s,"notes":"n"%s}' "$1" "${2:-}"
}
ROW='[{"name":"KNO3","planned_g":65,"actual_g":65.2}]'
NOT_IN_LIBRARY="This recipe is not in Brakel's library. Add it on the Export page first, so Oskul and Brakel can find the propellant a batch is made of."
DENSITY="1.7 kg/m3 is not a propellant density. On the Batch log it is entered in g/cm3, for example 1.70. 1"

# log_batch: rows and weights, before any file exists.
expect "all names blank" "There are no weights to log. 1" \
  "$(run log_batch "{\"entry\":$(entry '[{"name":" \t","planned_g":1,"actual_g":1},{"name":"","planned_g":2,"actual_g":2}]')}")"
expect "no rows" "There are no weights to log. 1" "$(run log_batch "{\"entry\":$(entry '[]')}")"
expect "a planned -1" "Every weight must be a number, zero or above. 1" \
  "$(run log_batch "{\"entry\":$(entry '[{"name":"AP","planned_g":-1,"actual_g":1}]')}")"
expect "a measured density in g/cm3" "$DENSITY" \
  "$(run log_batch "{\"entry\":$(entry "$ROW" ',"measured":{"rho_p":[1.7,"kg/m3","measured"]}')}")"
expect "a refused batch writes no file" "no file" "$([[ -e $log ]] && echo file || echo no file)"
expect "the first batch is 1, unshared" '{"id":1,"shared_id":null,"not_shared":null} 0' \
  "$(run log_batch '{"entry":{"recipe":"  Red \n","date":"2024-05-01","rows":[{"name":"  KNO3 ","planned_g":65,"actual_g":0},{"name":" ","planned_g":-5,"actual_g":-1}]},"propellant":null}')"
expect "the recipe trimmed, the row name kept, the blank row dropped" \
  '[{"id":1,"recipe":"Red","date":"2024-05-01","batch":"","summary":"","rows":[{"name":"  KNO3 ","planned_g":65.0,"actual_g":0.0}],"notes":""}] 0' \
  "$(run list_batches)"
expect "delete 1" "null 0" "$(run delete_batch '{"id":1}')"
expect "ids are never reused" '{"id":2,"shared_id":null,"not_shared":null} 0' "$(run log_batch "{\"entry\":$(entry "$ROW")}")"
expect "a propellant the library lacks" "{\"id\":3,\"shared_id\":null,\"not_shared\":\"$NOT_IN_LIBRARY\"} 0" \
  "$(run log_batch "{\"entry\":$(entry "$ROW"),\"propellant\":{\"id\":\"$PROPELLANT_ID\",\"revision\":2,\"name\":\"Blue\"}}")"

# The library fixture: the propellant at revision 2.
mkdir -p "$velmora/Propellants"
printf '{"format":"velmora.propellant","version":3,"generator":"Ombrel 0.67.2","propellant":{"id":"%s","revision":2,"name":"Blue"}}' \
  "$PROPELLANT_ID" >"$velmora/Propellants/p.vmprop"
expect "the library has another revision" \
  "{\"id\":4,\"shared_id\":null,\"not_shared\":\"Brakel's library has revision 2 of this propellant, not 3. Add the recipe to the library again on the Export page, then log the batch.\"} 0" \
  "$(run log_batch "{\"entry\":$(entry "$ROW"),\"propellant\":[\"$PROPELLANT_ID\",3,\"Blue\"]}")"
SHARED_ENTRY='{"recipe":"Blue","date":" 2024-05-17","batch":"  B-5 ","summary":"s","notes":" Cast at 120 °C. ",
  "rows":[{"name":"KNO3","planned_g":65,"actual_g":65.25},{"name":"SORBITOL","planned_g":35,"actual_g":34.5}],
  "shared":{"id":"vmb_000000000000000000000000","propellant":["vmp_x",9,"X"]}}'
logged=$("$cmd" log_batch "{\"entry\":$SHARED_ENTRY,\"propellant\":{\"id\":\"$PROPELLANT_ID\",\"revision\":2,\"name\":\"Blue\"}}")
batch_id=$(python3 -c 'import json,sys; a=json.loads(sys.argv[1]); assert a["id"]==5 and a["not_shared"] is None, a; print(a["shared_id"])' "$logged")
[[ $batch_id =~ ^vmb_[0-9a-f]{24}$ ]] || { echo "FAIL the shared id $batch_id"; failures=$((failures + 1)); }
document=$velmora/Batches/$batch_id.json
check_document() {  # check_document REVISION MEASURED-JSON
  python3 - "$document" "$log" "$batch_id" "$1" "$2" <<'PY'
import json, sys
document_path, log_path, batch_id, revision, measured = sys.argv[1:]
text = open(document_path, encoding="utf-8").read()
assert not text.endswith("\n") and text.startswith('{\n  "format": "velmora.batch",\n'), text
document = json.loads(text)
assert list(document) == ["format", "version", "id", "revision", "generator", "label", "made_on", "propellant",
                          "ingredients", "total_g", "measured", "notes", "written_utc"], list(document)
assert document["version"] == 1 and document["id"] == batch_id and document["revision"] == int(revision), document
assert document["generator"] == "Ombrel 0.67.2" and document["label"] == "B-5" and document["made_on"] == "2024-05-17"
assert document["propellant"] == {"id": "vmp_00112233445566778899aabb", "revision": 2, "name": "Blue"}
assert document["ingredients"][1] == {"name": "SORBITOL", "planned_g": 35.0, "actual_g": 34.5}
assert document["total_g"] == 99.75 and document["notes"] == "Cast at 120 °C.", document
assert json.dumps(document["measured"]) == measured, document["measured"]
assert len(document["written_utc"]) == 20 and document["written_utc"].endswith("Z"), document["written_utc"]
# The fingerprint: FNV-1a 64 of the compact form without revision, generator and time.
document.update(revision=0, generator="", written_utc="")
compact = json.dumps(document, separators=(",", ":"), ensure_ascii=False).encode()
fnv = 0xcbf29ce484222325
for byte in compact:
    fnv = ((fnv ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
shared = [item for item in json.load(open(log_path))["items"] if item["id"] == 5][0]["shared"]
assert shared == {"id": batch_id, "propellant": document["propellant"], "revision": int(revision),
                  "content": f"{fnv:016x}"}, (shared, f"{fnv:016x}")
PY
}
check_document 1 '{}' || { echo "FAIL the first shared document"; failures=$((failures + 1)); }
MEASURED='{"rho_p": {"value": 1700.0, "unit": "kg/m3", "provenance": "measured", "source": {"kind": "user", "ref": ""}}}'
expect "a measured density" "null 0" "$(run set_batch_measured '{"id":5,"key":"rho_p","value":{"value":1700,"unit":"kg/m3","provenance":"measured"}}')"
check_document 2 "$MEASURED" || { echo "FAIL the document with a density"; failures=$((failures + 1)); }
expect "the same density again" "null 0" "$(run set_batch_measured '{"id":5,"key":"rho_p","value":[1700,"kg/m3","measured"]}')"
check_document 2 "$MEASURED" || { echo "FAIL the same density again"; failures=$((failures + 1)); }
before=$(stat -c %Y.%s "$document"; cat "$log")
sleep 1.1
expect "share_batch on a shared batch" "\"$batch_id\" 0" "$(run share_batch "{\"id\":5,\"propellant\":[\"vmp_y\",1,\"Y\"]}")"
expect "share_batch wrote nothing" "$before" "$(stat -c %Y.%s "$document"; cat "$log")"

# set_batch_measured and share_batch refusals.
expect "a key a batch cannot carry" "A batch cannot carry a measured mu_gas. 1" \
  "$(run set_batch_measured '{"id":5,"key":"mu_gas","value":[1,"Pa s","measured"]}')"
expect "an id not in the log" "That batch is no longer in the log. 1" "$(run set_batch_measured '{"id":99,"key":"rho_p"}')"
expect "share an id not in the log" "That batch is no longer in the log. 1" \
  "$(run share_batch "{\"id\":99,\"propellant\":[\"$PROPELLANT_ID\",2,\"Blue\"]}")"
expect "share needs a propellant" 'invalid args `propellant` for command `share_batch`: missing field `propellant` 1' \
  "$(run share_batch '{"id":2}')"
expect "share an unshared batch" "$NOT_IN_LIBRARY 1" "$(run share_batch "{\"id\":2,\"propellant\":[\"vmp_y\",1,\"Y\"]}")"
shared_later=$("$cmd" share_batch "{\"id\":2,\"propellant\":[\"$PROPELLANT_ID\",2,\"Blue\"]}" | tr -d '"')
[[ -f $velmora/Batches/$shared_later.json ]] || { echo "FAIL share_batch wrote no document"; failures=$((failures + 1)); }

# delete_batch removes the document, then the entry; a missing document is no error.
expect "delete a shared batch" "null 0" "$(run delete_batch '{"id":5}')"
expect "its document is gone" "no file" "$([[ -e $document ]] && echo file || echo no file)"
expect "delete it again" "null 0" "$(run delete_batch '{"id":5}')"
rm "$velmora/Batches/$shared_later.json"
expect "delete a shared batch whose document is gone" "null 0" "$(run delete_batch '{"id":2}')"
expect "what is left" "4 3" "$(python3 -c 'import json,sys; print(*[i["id"] for i in json.load(open(sys.argv[1]))["items"]])' "$log")"
expect "print_page" "null 0" "$(run print_page)"

# A log edited by hand: an id that is not a batch id never becomes a path, a stored density is re-checked.
mkdir -p "$velmora/Batches"
printf 'keep' >"$home/Documents/x.json"
printf 'keep' >"$velmora/x.json"
edited() {  # edited SHARED-ID MEASURED
  printf '{"next_id": 9, "items": [{"id": 9, "recipe": "R", "date": "d", "rows": [["A", 1, 1]], "shared": ["%s", ["%s", 2, "Blue"], 1, "0000000000000000"], "measured": %s}]}' \
    "$1" "$PROPELLANT_ID" "$2" >"$log"
}
edited '../../x' '{}'
expect "delete with an edited id" "../../x is not a batch id. 1" "$(run delete_batch '{"id":9}')"
expect "measure with an edited id" "../../x is not a batch id. 1" \
  "$(run set_batch_measured '{"id":9,"key":"rho_p","value":[1700,"kg/m3","measured"]}')"
expect "nothing outside Batches was touched" "keep keep" "$(cat "$home/Documents/x.json") $(cat "$velmora/x.json")"
expect "nothing inside Batches was written" "" "$(ls "$velmora/Batches")"
edited vmb_0123456789abcdef01234567 '{"rho_p": [1.7, "kg/m3", "measured"]}'
before=$(cat "$log")
expect "a stored density in g/cm3 is refused on publishing" "$DENSITY" "$(run set_batch_measured '{"id":9,"key":"T_initial"}')"
expect "and nothing is written" "$before" "$(cat "$log")"
expect "nothing inside Batches was written" "" "$(ls "$velmora/Batches")"

# A damaged log: every command but print_page fails and the file stays as it was.
printf '{"next_id": 1, "items": [\n  {"recipe": "R"}' >"$log"
before=$(cat "$log")
for call in 'list_batches {}' "log_batch {\"entry\":$(entry "$ROW")}" \
  "share_batch {\"id\":1,\"propellant\":[\"$PROPELLANT_ID\",2,\"Blue\"]}" \
  'set_batch_measured {"id":1,"key":"rho_p"}' 'delete_batch {"id":1}'; do
  got=$(run ${call%% *} "${call#* }")
  [[ $got == "The batch log file is damaged ("*" at line 2 column "*"): $log 1" ]] ||
    { printf 'FAIL %s on a damaged log\n  got: %s\n' "${call%% *}" "$got"; failures=$((failures + 1)); }
done
expect "the damaged log is untouched" "$before" "$(cat "$log")"
expect "print_page on a damaged log" "null 0" "$(run print_page)"

# delete_batch without a log writes the empty one.
rm "$log"
expect "delete without a log" "null 0" "$(run delete_batch '{"id":3}')"
expect "the empty log" "$(printf '{\n  "next_id": 0,\n  "items": []\n}')" "$(cat "$log")"

[[ $failures -eq 0 ]] || exit 1
echo "batch commands: ok"
