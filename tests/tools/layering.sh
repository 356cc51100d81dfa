#!/usr/bin/env bash
# Fails when an include crosses the layout's walls:
# - nothing under lib/ includes the application (app/...);
# - nothing outside app/shell includes GTK, GDK, WebKit or JavaScriptCore;
# - a command file under app/commands includes no other command file.
set -uo pipefail
root=${1:?usage: layering.sh <source folder>}
cd "$root" || exit 2

status=0
report() {
  echo "$1" >&2
  status=1
}

sources() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) 2>/dev/null
}

while IFS= read -r hit; do
  report "engine includes the application: $hit"
done < <(sources lib | xargs -r grep -HnE '^\s*#\s*include\s*[<"]app/')

gui='^\s*#\s*include\s*[<"](gtk|gdk|webkit2|webkit|JavaScriptCore|jsc|libsoup)/'
while IFS= read -r hit; do
  report "GTK or WebKit outside app/shell: $hit"
done < <(sources lib app tools tests bench | grep -v '^app/shell/' | grep -v '^tests/shell/' | xargs -r grep -HnE "$gui")

while IFS= read -r hit; do
  report "a command file includes another: $hit"
done < <(sources app/commands | xargs -r grep -HnE '^\s*#\s*include\s*"app/commands/[a-z_]+\.cpp"')

exit $status
