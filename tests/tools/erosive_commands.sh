#!/usr/bin/env bash
# ombrel-cmd's erosive commands in an empty home: erosive_fields answers the built-in registry as a draft,
# every field written with all its members; erosive_field_help needs both its texts; erosive_registry
# reports a method registry that does not read as not found and one that does not parse with its place;
# erosive_readiness reads its one argument in either form.
# Argument: the ombrel-cmd program.
set -euo pipefail
cmd=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
unset XDG_DOCUMENTS_DIR

"$cmd" erosive_fields '{}' | python3 -c '
import json, sys
answer = json.loads(sys.stdin.read())
assert list(answer) == ["found", "draft", "path", "registry"], list(answer)
assert answer["found"] is True and answer["draft"] is True, answer
registry = answer["registry"]
assert list(registry) == ["format", "version", "generator", "status", "notice", "classes", "fields"], list(registry)
assert registry["format"] == "velmora.erosive-fields" and registry["version"] == 1, registry["format"]
assert registry["generator"] == "Brakel" and registry["status"] == "" and registry["classes"] == {}
keys = [field["key"] for field in registry["fields"]]
assert keys == ["rho_p", "burn_rate_law", "cstar", "T_flame", "cp_gas", "mu_gas", "Pr", "lambda_gas",
                "M_gas_kg_per_kmol", "gamma", "T_surface", "c_solid", "k_solid", "surface_roughness_m", "particles",
                "T_initial", "G", "D_h", "P", "r0", "Re", "L_port"], keys
members = ["key", "label", "symbol", "unit_si", "display_units", "owner", "role", "derived_from", "components",
           "optional", "default", "limits", "acceptable_for_met", "estimators", "help_id", "figures", "sensitivity"]
for field in registry["fields"]:
    assert list(field) == members, (field["key"], list(field))
    assert field["components"] == [] and field["optional"] is False and field["default"] is None, field["key"]
    assert field["limits"]["caution_above"] is None and field["limits"]["warn_when"] is None, field["key"]
fields = {field["key"]: field for field in registry["fields"]}
assert fields["rho_p"]["limits"]["plausible"] == [800.0, 2500.0]
physical = fields["T_surface"]["limits"]["physical"]
assert physical["min_exclusive_ref"] == "T_initial" and physical["max_exclusive_ref"] == "T_flame", physical
' || { echo "FAIL erosive_fields in an empty home"; exit 1; }
# Floats stay floats on the wire.
"$cmd" erosive_fields '{}' | grep -q '"plausible":\[800.0,2500.0\]' || { echo "FAIL rho_p plausible written"; exit 1; }
[[ ! -e $home/Documents ]] || { echo "FAIL erosive_fields created a folder"; exit 1; }

answer=$("$cmd" erosive_field_help '{"key":"x"}' 2>&1 || true)
wanted='invalid args `method` for command `erosive_field_help`: missing field `method`'
[[ $answer == *"$wanted"* ]] || { printf 'FAIL erosive_field_help without a method\n  got: %s\n' "$answer"; exit 1; }
"$cmd" erosive_field_help '{"key":"rho_p","method":""}' | python3 -c '
import json, sys
help = json.loads(sys.stdin.read())
assert list(help) == ["key", "title", "sections", "missing"], list(help)
assert help["title"] == "Propellant density" and help["missing"] is False and len(help["sections"]) == 6, help
' || { echo "FAIL erosive_field_help rho_p"; exit 1; }
# The method registry has no built-in copy: whatever cannot be read as text is not found.
shared=$home/Documents/Velmora
methods=$shared/eb-methods.json
not_found="{\"found\":false,\"path\":\"$methods\"}"
registry() {
  local answer
  answer=$("$cmd" erosive_registry '{}' 2>&1) || { printf 'FAIL erosive_registry (%s): %s\n' "$1" "$answer" >&2; exit 1; }
  printf '%s' "$answer"
}
expect_registry() {
  local answer
  answer=$(registry "$1")
  [[ $answer == "$2" ]] || { printf 'FAIL erosive_registry (%s)\n  got:    %s\n  wanted: %s\n' "$1" "$answer" "$2"; exit 1; }
}
expect_registry "no file" "$not_found"
[[ ! -e $home/Documents ]] || { echo "FAIL erosive_registry created a folder"; exit 1; }
mkdir -p "$methods"
expect_registry "a folder of that name" "$not_found"
rmdir "$methods"
printf '{"methods":[],"notice":"caf\xe9"}' > "$methods"
expect_registry "bytes that are not UTF-8" "$not_found"
printf '{}' > "$methods"
expect_registry "an empty object" \
  "{\"found\":true,\"path\":\"$methods\",\"error\":\"The method registry could not be read: missing field \`methods\` at line 1 column 2\"}"
: > "$methods"
answer=$(registry "an empty file")
[[ $answer == "{\"found\":true,\"path\":\"$methods\",\"error\":\"The method registry could not be read: "*"syntax error"*"\"}" ]] ||
  { printf 'FAIL erosive_registry (an empty file): %s\n' "$answer"; exit 1; }
printf '{"methods":[]}' > "$methods"
expect_registry "no methods" \
  "{\"found\":true,\"path\":\"$methods\",\"registry\":{\"format\":\"\",\"version\":0,\"generator\":\"\",\"notice\":\"\",\"methods\":[]}}"
printf '{"format":"other","version":99,"methods":[{"code":"M-X","display_name":"X"}]}' > "$methods"
registry "a method" | python3 -c '
import json, sys
answer = json.loads(sys.stdin.read())
registry = answer["registry"]
assert registry["format"] == "other" and registry["version"] == 99, registry
method = registry["methods"][0]
assert list(method)[:3] == ["code", "name", "summary"] and method["name"] == "X" and len(method) == 13, method
' || { echo "FAIL erosive_registry with one method"; exit 1; }

# The readiness rules: a pure command, everything in the one argument.
answer=$("$cmd" erosive_readiness '{"req":{"method":{},"fields":{"fields":[]},"document":{}}}')
wanted='{"method":"","name":"","status":"can_predict","status_label":"Can predict","mark":"●","missing_count":0,"rows":[],"provisional":false,"characterized_requires":"validation","class_note":"","source":"live","run_conditions":"absent"}'
[[ $answer == "$wanted" ]] || { printf 'FAIL erosive_readiness, empty\n  got:    %s\n  wanted: %s\n' "$answer" "$wanted"; exit 1; }
answer=$("$cmd" erosive_readiness '{"req":[{},{"fields":[]},{},true]}')
[[ $answer == *'"source":"document","run_conditions":"absent"}' ]] || { printf 'FAIL erosive_readiness, from a document: %s\n' "$answer"; exit 1; }
readiness_refused() {
  local answer
  answer=$("$cmd" erosive_readiness "$1" 2>&1 || true)
  [[ $answer == *"invalid args \`req\` for command \`erosive_readiness\`: $2"* ]] ||
    { printf 'FAIL erosive_readiness %s\n  got: %s\n' "$1" "$answer"; exit 1; }
}
readiness_refused '{"req":{"method":{},"fields":{"fields":[]},"document":{},"from_document":null}}' \
  'invalid type: unit value, expected a boolean'
readiness_refused '{"req":{"method":{},"fields":{"fields":[]}}}' 'missing field `document`'
readiness_refused '{"req":[{},{"fields":[]},{},false,1]}' 'invalid length 5, expected fewer elements in array'

echo "erosive commands: ok"
