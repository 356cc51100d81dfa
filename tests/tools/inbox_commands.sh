#!/usr/bin/env bash
# ombrel-cmd's inbox commands in a fresh home: inbox_list finds the inbox under Documents and lists nothing
# without one; inbox_answer takes only Brakel and Oskul as recipients (checked before the id), writes the
# reply into the recipient's inbox and moves the suggestion to done; links planted in the shared folder
# are refused by name.
# Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
unset XDG_DOCUMENTS_DIR
mkdir -p "$home/Documents"

answer=$("$cmd" inbox_list '{}')
[[ $answer == '{"suggestions":[],"unreadable":[]}' ]] || { echo "FAIL inbox_list without Velmora: $answer"; exit 1; }

inbox=$home/Documents/Velmora/Inbox/Ombrel
mkdir -p "$inbox"
cat > "$inbox/s1.json" <<'JSON'
{"format":"velmora.inbox-suggestion","version":1,"id":"s1","propellant":{"id":"vmp_1","revision":2},
 "values":[{"key":"rho_p","value":1700,"unit":"kg/m3","provenance":"measured"}]}
JSON
"$cmd" inbox_list '{}' | python3 -c '
import json, sys
answer = json.loads(sys.stdin.read())
assert [s["id"] for s in answer["suggestions"]] == ["s1"], answer
assert answer["suggestions"][0]["values"][0]["label"] == "Propellant density", answer
' || { echo "FAIL inbox_list of one suggestion"; exit 1; }

refused() {
  local got
  got=$("$cmd" inbox_answer "$1" 2>&1) && { echo "FAIL inbox_answer took $1"; exit 1; }
  [[ $got == *"$2"* ]] || { printf 'FAIL inbox_answer %s\n  got: %s\n' "$1" "$got"; exit 1; }
}
refused '{"answer":{"id":"../x","propellant_id":"","revision_seen":0,"to_app":"brakel"}}' \
  'Ombrel does not reply to "brakel".'
refused '{"answer":{"id":"s1","propellant_id":"","revision_seen":0,"to_app":""}}' 'Ombrel does not reply to "".'
refused '{"answer":{"id":"../x","propellant_id":"","revision_seen":0}}' '"../x" is not a suggestion id.'
refused '{"answer":{"id":"s1","propellant_id":""}}' 'missing field `revision_seen`'
[[ ! -e $home/Documents/Velmora/Inbox/Brakel && ! -e $inbox/done ]] || { echo "FAIL a refusal wrote"; exit 1; }

answer=$("$cmd" inbox_answer '{"answer":{"id":"s1","propellant_id":"vmp_1","revision_seen":2,"to_app":"Oskul"}}')
[[ $answer == null ]] || { echo "FAIL inbox_answer: $answer"; exit 1; }
python3 - "$home/Documents/Velmora/Inbox/Oskul/s1.json" <<'PY' || { echo "FAIL the reply to Oskul"; exit 1; }
import json, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert not text.endswith("\n"), "final newline"
reply = json.loads(text)
assert list(reply) == ["accepted", "declined", "format", "from", "id", "propellant", "replied_utc", "version"], reply
assert reply["accepted"] == [] and reply["declined"] == [] and reply["version"] == 1, reply
assert reply["from"]["app"] == "Ombrel" and reply["from"]["version"], reply
assert reply["propellant"] == {"id": "vmp_1", "revision_seen": 2}, reply
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", reply["replied_utc"]), reply
assert '"accepted": [],' in text
PY
[[ -f $inbox/done/s1.json && ! -e $inbox/s1.json ]] || { echo "FAIL the suggestion did not move to done"; exit 1; }
[[ $("$cmd" inbox_list '{}') == '{"suggestions":[],"unreadable":[]}' ]] || { echo "FAIL answered still listed"; exit 1; }
# Links planted inside the shared folder (anything that can write it could plant them) are never followed:
# the answer names the link, and the files where it leads are neither moved nor overwritten.
elsewhere=$home/elsewhere
mkdir -p "$elsewhere"
printf 'theirs' >"$elsewhere/s2.json"
cp "$inbox/done/s1.json" "$inbox/s2.json"
sed -i 's/"s1"/"s2"/' "$inbox/s2.json"
mv "$inbox/done" "$home/done-aside"
ln -s "$elsewhere" "$inbox/done"
refused '{"answer":{"id":"s2","propellant_id":"vmp_1","revision_seen":2}}'   "$inbox/done is a symbolic link; Ombrel follows no links inside the Velmora folder."
rm "$inbox/done"
[[ ! -e $home/Documents/Velmora/Inbox/Brakel ]] || { echo "FAIL a refused answer wrote a reply"; exit 1; }
ln -s "$elsewhere" "$home/Documents/Velmora/Inbox/Brakel"
refused '{"answer":{"id":"s2","propellant_id":"vmp_1","revision_seen":2}}'   "$home/Documents/Velmora/Inbox/Brakel is a symbolic link; Ombrel follows no links inside the Velmora folder."
[[ $(cat "$elsewhere/s2.json") == theirs && $(ls "$elsewhere") == s2.json && -f $inbox/s2.json ]] ||
  { echo "FAIL a planted link was followed"; exit 1; }
ln -s "$elsewhere/s2.json" "$inbox/l.json"
"$cmd" inbox_list '{}' | python3 -c '
import json, sys
answer = json.loads(sys.stdin.read())
assert answer["unreadable"] == [{"file": "l.json", "error": sys.argv[1] + "/l.json is a symbolic link; Ombrel follows no links inside the Velmora folder."}], answer
' "$inbox" || { echo "FAIL a linked suggestion file was read"; exit 1; }
echo "inbox commands: ok"
