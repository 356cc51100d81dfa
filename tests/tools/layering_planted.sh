#!/usr/bin/env bash
# The layering check must catch a back arrow: it passes on a copy of the tree, then fails on each planted one.
set -uo pipefail
source_root=${1:?usage: layering_planted.sh <source folder>}
check="$source_root/tests/tools/layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -R "$source_root/app" "$source_root/lib" "$work/tree/"
}

failures=0
expect() {  # name, wanted status (pass/fail), text the report must hold
  local name=$1 wanted=$2 text=$3 output status
  output=$("$check" "$work/tree" 2>&1)
  status=$?
  if [[ $wanted == pass && $status -ne 0 ]]; then
    echo "FAIL $name: the check refused an untouched tree: $output" >&2
    failures=$((failures + 1))
  elif [[ $wanted == fail && ($status -eq 0 || $output != *"$text"*) ]]; then
    echo "FAIL $name: wanted a refusal naming '$text', got status $status: $output" >&2
    failures=$((failures + 1))
  fi
}

fresh_copy
expect "untouched tree" pass ""

fresh_copy
platform_source=$(find "$work/tree/app/platform" -name '*.cpp' | sort | head -n 1)
storage_header=$(cd "$work/tree" && find app/storage -name '*.hpp' | sort | head -n 1)
printf '#include "%s"\n' "$storage_header" >>"$platform_source"
expect "platform includes storage" fail "app/platform may not include app/storage"

fresh_copy
sed -i 's/^ombrel_app_folder(platform)/ombrel_app_folder(platform USES storage)/' "$work/tree/app/CMakeLists.txt"
expect "platform linked to storage" fail "app/CMakeLists.txt links platform to [storage"

fresh_copy
engine_source=$(find "$work/tree/lib" -name '*.cpp' | sort | head -n 1)
printf '#include "app/platform/host.hpp"\n' >>"$engine_source"
expect "engine includes the application" fail "engine includes the application"

fresh_copy
batches_source=$(find "$work/tree/app/batches" -name '*.cpp' | sort | head -n 1)
printf '#include <gtk/gtk.h>\n' >>"$batches_source"
expect "GTK outside the shell" fail "GTK or WebKit outside app/shell"

[[ $failures -eq 0 ]] || exit 1
echo "every planted back arrow refused"
