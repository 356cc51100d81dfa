#!/usr/bin/env bash
# The program itself on a display of its own (run through isolated.sh): one window with its title and
# size, a minimum size the window manager is told of, its icon, and a drawn page, not a blank view.
# Arguments: the ombrel program, the screenshot file to write.
set -euo pipefail
program=$1
shot=$2
title="Ombrel - Propellant Thermochemistry"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$program" >"$shot.log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

windows() { xwininfo -root -tree | grep -F "\"$title\":" || true; }

window=""
for _ in $(seq 150); do
  window=$(windows | awk '{print $1; exit}')
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || fail "ombrel ended before showing a window: $(cat "$shot.log")"
  sleep 0.2
done
[[ -n $window ]] || fail "no window titled \"$title\""
[[ $(windows | wc -l) == 1 ]] || fail "more than one window: $(windows)"

size=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ $size == 1280x860 ]] || fail "window is $size, not 1280x860"
xprop -id "$window" WM_NORMAL_HINTS | grep -q "program specified minimum size: 960 by 640" ||
  fail "no minimum size of 960 by 640: $(xprop -id "$window" WM_NORMAL_HINTS)"
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "no 32 x 32 window icon"

# The page is drawn shortly after the window appears; a blank view has one or two colours.
colours=0
for _ in $(seq 100); do
  import -window "$window" "$shot"
  colours=$(identify -format '%k' "$shot")
  ((colours > 8)) && break
  sleep 0.2
done
((colours > 8)) || fail "the window shows a blank view ($colours colours); see $shot"
echo "window $window: $title, $size, $colours colours in $shot"
