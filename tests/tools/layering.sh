#!/usr/bin/env bash
# Fails when an include crosses the layout's walls:
# - nothing under lib/ includes the application (app/...);
# - a file under app/<folder> includes only its own folder and the folders its row below names;
# - app/CMakeLists.txt links each folder's library (`ombrel_app_folder`) to exactly those folders;
# - nothing outside app/shell includes GTK, GDK, WebKit or JavaScriptCore;
# - a command file under app/commands includes no other command file.
set -uo pipefail
root=${1:?usage: layering.sh <source folder>}
cd "$root" || exit 2

# Which app/ folder may include which: platform at the bottom, shell at the top. A row names every folder
# the folder may reach, through another one too, as the build's links give it their headers; so a folder
# on a row holds a subset of the row, and no two folders name each other.
declare -A uses=(
  [platform]=""
  [erosive]=""
  [storage]="platform"
  [formulation]="platform"
  [exchange]="platform"
  [batches]="platform"
  [siblings]="platform"
  [ballistics]="platform"
  [studies]="formulation platform"
  [datasheet]="ballistics formulation storage platform"
  [commands]="ballistics batches datasheet erosive exchange formulation siblings storage studies platform"
  [shell]="commands ballistics batches datasheet erosive exchange formulation siblings storage studies platform"
)

status=0
report() {
  echo "$1" >&2
  status=1
}

sources() {
  find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) 2>/dev/null
}

may_use() {  # folder, other
  [[ $1 == "$2" || " ${uses[$1]} " == *" $2 "* ]]
}

# The table itself: closed under its own arrows, and without a cycle.
for folder in "${!uses[@]}"; do
  for other in ${uses[$folder]}; do
    if [[ -z ${uses[$other]+set} ]]; then
      report "the table's row $folder names $other, which has no row"
      continue
    fi
    may_use "$other" "$folder" && report "the table lets $folder and $other include each other"
    for below in ${uses[$other]}; do
      may_use "$folder" "$below" || report "the table's row $folder names $other but not $other's $below"
    done
  done
done

# Every folder of app/ has its row.
for path in app/*/; do
  folder=$(basename "$path")
  [[ -n ${uses[$folder]+set} ]] || report "app/$folder has no row in the table of tests/tools/layering.sh"
done

while IFS= read -r hit; do
  report "engine includes the application: $hit"
done < <(sources lib | xargs -r grep -HnE '^\s*#\s*include\s*[<"]app/')

app_include='^\s*#\s*include\s*[<"]app/([a-z_]+)/'
while IFS= read -r hit; do
  file=${hit%%:*}
  folder=${file#app/}
  folder=${folder%%/*}
  [[ $file == app/*/* && -n ${uses[$folder]+set} ]] || continue
  line=${hit#*:}
  [[ ${line#*:} =~ $app_include ]] || continue
  other=${BASH_REMATCH[1]}
  may_use "$folder" "$other" || report "app/$folder may not include app/$other: $hit"
done < <(sources app | xargs -r grep -HnE "$app_include")

# The build's links say the same: one `ombrel_app_folder(<folder> [USES ...] [EXCEPT ...] [PRECOMPILE ...])`
# per folder, its USES the row's folders.
calls=$(tr '\n' ' ' <app/CMakeLists.txt | grep -oE 'ombrel_app_folder\([a-z_]+[^)]*\)')
declare -A linked=()
while IFS= read -r call; do
  [[ -n $call ]] || continue
  folder=$(sed -E 's/^ombrel_app_folder\(([a-z_]+).*/\1/' <<<"$call")
  listed=$(sed -nE 's/.* USES (([a-z_]+ *)+).*/\1/p' <<<"$call" | sed -E 's/ (EXCEPT|PRECOMPILE)( .*)?$//')
  linked[$folder]=1
  if [[ -z ${uses[$folder]+set} ]]; then
    report "app/CMakeLists.txt makes a library of $folder, which has no row in the table"
    continue
  fi
  [[ $(tr ' ' '\n' <<<"$listed" | grep . | sort | tr '\n' ' ') == $(tr ' ' '\n' <<<"${uses[$folder]}" | grep . | sort | tr '\n' ' ') ]] ||
    report "app/CMakeLists.txt links $folder to [$listed], the table to [${uses[$folder]}]"
done <<<"$calls"
for folder in "${!uses[@]}"; do
  [[ -n ${linked[$folder]+set} ]] || report "app/CMakeLists.txt has no ombrel_app_folder($folder ...)"
done

gui='^\s*#\s*include\s*[<"](gtk|gdk|webkit2|webkit|JavaScriptCore|jsc|libsoup)/'
while IFS= read -r hit; do
  report "GTK or WebKit outside app/shell: $hit"
done < <(sources lib app tools tests bench | grep -v '^app/shell/' | grep -v '^tests/shell/' | xargs -r grep -HnE "$gui")

while IFS= read -r hit; do
  report "a command file includes another: $hit"
done < <(sources app/commands | xargs -r grep -HnE '^\s*#\s*include\s*"app/commands/[a-z_]+\.cpp"')

exit $status
