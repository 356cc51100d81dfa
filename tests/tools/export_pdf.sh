#!/usr/bin/env bash
# ombrel-cmd's export_pdf through the queued save dialog, the files checked with qpdf and poppler's tools:
# AP/HTPB/aluminium at 1000 and 14.7 psi, then a 12-line recipe with prices and many hazard flags.
# Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data
failures=0
expect() {  # expect NAME WANTED GOT
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  wanted: %s\n  got:    %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
holds() {  # holds NAME TEXT NEEDLE
  if [[ "$2" != *"$3"* ]]; then
    printf 'FAIL %s\n  missing: %s\n' "$1" "$3"
    failures=$((failures + 1))
  fi
}

# Built-in ids: 108 AMMONIUM PERCHLORATE (AP), 788 R45 HTPB (UTC), 34 ALUMINUM (PURE CRYSTALINE),
# 558 MAGNESIUM (PURE CRYSTALINE), 841 SULFUR, 822 SODIUM CHLORATE, 130 BASIC LEAD CARBONATE, 491 IPDI,
# 327 DIOCTYL ADIPATE, 495 IRON OXIDE, 765 POTASSIUM NITRATE, 766 POTASSIUM PERCHLORATE (KCLO4).
mkdir -p "$XDG_DATA_HOME/com.velmora.ombrel"
cat >"$XDG_DATA_HOME/com.velmora.ombrel/ingredient_prices.json" <<'JSON'
{"unit": "kg", "currency": "$", "per_kg": {"AMMONIUM PERCHLORATE (AP)": 24.5, "R45 HTPB (UTC)": 18, "ALUMINUM (PURE CRYSTALINE)": 30}}
JSON
base='{"items": [[108, 68], [788, 20], [34, 12]], "chamber_psi": 1000, "exit_psi": 14.7, "database": "cea"}'
long='{"items": [[108, 50], [788, 10], [34, 10], [558, 3], [841, 2], [822, 3], [130, 2], [491, 2], [327, 3],'
long+=' [495, 1], [765, 5], [766, 9]], "chamber_psi": 1000, "exit_psi": 14.7, "database": "cea"}'
law='{"a": 0.031, "n": 0.36, "a_si": 5.4, "r_squared": 0.99, "fitted": [], "tests_used": 3}'
answers=$(printf '%s\n' \
  '{"id": 1, "cmd": "export_pdf", "dialogs": ["'"$home"'/ap.pdf"], "args": {"req": {"base": '"$base"', "name": "AP/HTPB/Al", "date": "2025-03-01"}}}' \
  '{"id": 2, "cmd": "export_pdf", "dialogs": [null], "args": {"req": {"base": '"$base"', "name": "", "date": "x"}}}' \
  '{"id": 3, "cmd": "export_pdf", "dialogs": ["'"$home"'/long.pdf"], "args": {"req": {"base": '"$long"', "name": "Twelve lines", "date": "2025-03-01", "burn": '"$law"'}}}' |
  "$cmd" --stdio)
results=$(python3 -c 'import json, sys
answers = {a["id"]: a for a in map(json.loads, sys.stdin.read().splitlines())}
print(" ".join(json.dumps(answers[i].get("result", answers[i].get("error"))) for i in (1, 2, 3)))' <<<"$answers")
expect "export_pdf answers the chosen path, null when cancelled" \
  "\"$home/ap.pdf\" null \"$home/long.pdf\"" "$results"

for sheet in ap long; do
  qpdf --check "$home/$sheet.pdf" >/dev/null || { echo "FAIL qpdf --check $sheet.pdf"; failures=$((failures + 1)); }
  info=$(pdfinfo "$home/$sheet.pdf")
  expect "$sheet: one page" "1" "$(sed -n 's/^Pages: *//p' <<<"$info")"
  expect "$sheet: US Letter" "612 x 792 pts (letter)" "$(sed -n 's/^Page size: *//p' <<<"$info")"
  expect "$sheet: PDF 1.4" "1.4" "$(sed -n 's/^PDF version: *//p' <<<"$info")"
  fonts=$(pdffonts "$home/$sheet.pdf" | tail -n +3 | awk '{print $1, $2, $3, $5}' | sort)
  expect "$sheet: the standard fonts, not embedded" $'Helvetica Type 1 no\nHelvetica-Bold Type 1 no' "$fonts"
done

# pdftotext writes a run of blanks as one, so the two blanks around each bar are looked for in the file itself.
text=$(pdftotext -layout "$home/ap.pdf" - | tr -s ' ')
conditions="Chamber 1,000 psi  |  Exit 14.7 psi  |  NASA CEA product database  |  2025-03-01"
for needle in "Propellant Data Sheet" "$conditions" "KEY RESULTS (IDEAL)" "Not characterized." \
  'Ingredient cost: $23.86 per kg of propellant'; do
  holds "ap.pdf text" "$text" "$(tr -s ' ' <<<"$needle")"
done
holds "ap.pdf content" "$(cat "$home/ap.pdf")" "($conditions) Tj"

# Every text block lies on the page; all but the footer's lines and its warning (PDF y 52) keep above PDF y 62.
placement=$(python3 - "$home/long.pdf" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read().decode("latin-1")
stream = data[data.index("stream\n") + 7:data.index("endstream")]
blocks = [(float(x), float(y), t) for x, y, t in re.findall(r"BT /F\d \S+ Tf (\S+) (\S+) Td \((.*)\) Tj ET", stream)]
outside = [t for x, y, t in blocks if not (0 <= x <= 612 and 0 <= y <= 792)]
footer = ("Ideal thermochemical predictions.", "Made with Ombrel,", "Warning: ")
low = [t for x, y, t in blocks if y < 62 and not t.startswith(footer)]
flags = [t for x, y, t in blocks if t in ("DANGER", "CAUTION", "NOTE")]
print(len(outside), len(flags) >= 1, low)
PY
)
expect "long.pdf: inside the page, flags listed above the footer" "0 True []" "$placement"
long_text=$(pdftotext -layout "$home/long.pdf" -)
for name in "AMMONIUM PERCHLORATE (AP)" "R45 HTPB (UTC)" "ALUMINUM (PURE CRYSTALINE)" "MAGNESIUM (PURE CRYSTALINE)" \
  "SULFUR" "SODIUM CHLORATE" "BASIC LEAD CARBONATE" "IPDI" "DIOCTYL ADIPATE" "IRON OXIDE" "POTASSIUM NITRATE" \
  "POTASSIUM PERCHLORATE (KCLO4)"; do
  holds "long.pdf: every formulation line" "$long_text" "$name"
done
[[ "$long_text" != *"more ingredients"* ]] || { echo "FAIL long.pdf: a formulation line left out"; failures=$((failures + 1)); }
holds "long.pdf text" "$long_text" "Counts 3 of 12 ingredients; the rest have no price."

exit $((failures > 0))
