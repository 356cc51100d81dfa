#!/usr/bin/env bash
# The start-up marks bench/startup reads (run through isolated.sh): with --trace-startup the program
# prints each mark once, in the order of its start-up, ending with the page's finished start-up order;
# without it, none.
# Arguments: the ombrel program.
set -euo pipefail
program=$1
log=$(mktemp)
pid=""
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -f "$log"' EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$log" >&2
  exit 1
}

"$program" --trace-startup >/dev/null 2>"$log" &
pid=$!
for _ in $(seq 300); do
  grep -q '^startup-trace startup-\(done\|stopped\) ' "$log" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
  sleep 0.2
done
grep -q '^startup-trace startup-done ' "$log" || fail "the page's start-up order did not finish"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# Mapping the window and the page's frames race each other and the page's later steps; the rest follow
# one another.
expected="main context setup setup-stored web-context window-shown startup-done"
seen=$(awk '$1 == "startup-trace" && $2 != "window-mapped" && $2 != "first-paint" && $2 != "formulation-drawn" {print $2}' "$log" | xargs)
[[ $seen == "$expected" ]] || fail "marks \"$seen\", expected \"$expected\""
for mark in window-mapped first-paint formulation-drawn; do
  [[ $(grep -c "^startup-trace $mark " "$log") == 1 ]] || fail "no single $mark mark"
done
awk '$1 == "startup-trace" { if ($3 < last) bad = 1; last = $3 } END { exit bad }' "$log" ||
  fail "the marks' times go backwards"

"$program" >/dev/null 2>"$log" &
pid=$!
sleep 3
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
! grep -q '^startup-trace' "$log" || fail "marks printed without --trace-startup"
echo "start-up marks: $seen, window-mapped, first-paint, formulation-drawn"
