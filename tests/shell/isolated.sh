#!/usr/bin/env bash
# Runs a command on a display of its own (Xvfb) with a session bus of its own, in a home folder of its
# own, so a window test neither needs nor touches the user's desktop.
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-window-test.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
unset DBUS_SESSION_BUS_ADDRESS
# No portal: file dialogs and links stay inside the program under test.
export GTK_USE_PORTAL=0
# A random first display number keeps parallel window tests from racing for the same free display.
exec xvfb-run -a -n $((100 + RANDOM % 5000)) -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"
