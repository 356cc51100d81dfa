#!/usr/bin/env bash
# ombrel-cmd as scripts and the page tests call it. Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
failures=0
expect() {  # expect NAME WANTED GOT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

out=$("$cmd" app_version '{}') && status=0 || status=$?
expect "app_version prints the version" '"0.67.2" 0' "$out $status"

out=$("$cmd" app_version) && status=0 || status=$?
expect "arguments default to {}" '"0.67.2" 0' "$out $status"

out=$("$cmd" App_version '{}') && status=0 || status=$?
expect "an unknown name is refused" 'command `App_version` not found 1' "$out $status"

"$cmd" app_version '{' >/dev/null 2>&1 && status=0 || status=$?
expect "arguments that are not JSON are a usage error" 2 "$status"

out=$(printf '%s\n' '{"id":1,"cmd":"app_version","args":{}}' '{"id":"b","cmd":"nope"}' | "$cmd" --stdio) && status=0 || status=$?
expect "--stdio answers each line" \
  "$(printf '%s\n' '{"id":1,"ok":true,"result":"0.67.2"}' '{"id":"b","ok":false,"error":"command `nope` not found"}') 0" \
  "$out $status"

# Answers of asynchronous commands are written while requests are still being read: each comes out
# once and whole (reading a request once flushed the answers outside the session's lock).
out=$(for id in $(seq 400); do printf '{"id":%d,"cmd":"open_burn_fit","dialogs":[null]}\n' "$id"; done |
  "$cmd" --stdio | python3 -c 'import json, sys
ids, cut = [], 0
for line in sys.stdin:
    try:
        ids.append(json.loads(line)["id"])
    except (ValueError, KeyError, TypeError):
        cut += 1
ids.sort()
print("whole" if ids == list(range(1, 401)) and not cut else "%d answers, %d cut lines" % (len(ids), cut))')
expect "--stdio writes each answer once and whole while reading" whole "$out"

exit $((failures > 0))
