#!/usr/bin/env bash
# The command line as GNOME programs answer it: --help and --version print and end with status 0, and an
# option the program does not know ends with GLib's message and status 1, all without a display, a
# session bus or a window.
# Arguments: the ombrel program.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failures=0

# run OPTION: the program's status, standard output and standard error, with no display and no bus.
run() {
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_RUNTIME_DIR="$home" \
    timeout 30 "$program" "$1" >"$home/out" 2>"$home/err"
  status=$?
  set -e
}
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if ! "$@"; then
    printf 'FAIL %s\n  status %s\n  out: %s\n  err: %s\n' "$name" "$status" "$(cat "$home/out")" "$(cat "$home/err")"
    failures=$((failures + 1))
  fi
}

for help in --help -h; do
  run "$help"
  check "$help ends with 0" test "$status" -eq 0
  check "$help shows the options" grep -q -- '--version' "$home/out"
  check "$help shows the usage" grep -q '^  ombrel \[OPTION…\] \[LINK…\]$' "$home/out"
done
run --version
check "--version ends with 0" test "$status" -eq 0
check "--version prints the name and version" grep -qx 'Ombrel [0-9]*\.[0-9]*\.[0-9]*' "$home/out"
check "--version says nothing else" test ! -s "$home/err"
run --no-such-option
check "an unknown option ends with 1" test "$status" -eq 1
check "an unknown option is named" grep -q 'Unknown option --no-such-option' "$home/err"
[[ -z "$(ls -A "$home" | grep -v '^out$\|^err$')" ]] || { echo "FAIL the program wrote into the home folder: $(ls -A "$home")"; failures=$((failures + 1)); }
exit $((failures > 0))
