#!/usr/bin/env bash
# scripts/check-source-map on tiny trees: a file the map names (alone, as a pair, in a family) passes; a file named
# only in a description, outside the map or under another folder's heading fails.
# Usage: check_source_map_test.sh <scripts/check-source-map>
set -euo pipefail
check=${1:?usage: check_source_map_test.sh <check-source-map>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# expect <case> <pass|fail> <map text> <files...>
expect() {
    local name=$1 want=$2 map=$3 file out rc=0
    shift 3
    mkdir -p "$work/$name/src"
    printf '%b\n' "$map" >"$work/$name/CONTRIBUTING.md"
    for file in "$@"; do
        mkdir -p "$(dirname "$work/$name/src/$file")"
        : >"$work/$name/src/$file"
    done
    out=$(bash "$check" "$work/$name/CONTRIBUTING.md" "$work/$name/src" 2>&1) || rc=$?
    if [[ $want == pass && $rc -ne 0 ]] || [[ $want == fail && $rc -eq 0 ]]; then
        echo "FAIL: $name: expected $want, got:"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok: $name ($want)"
    fi
}

head='## The code, folder by folder\n\n### `src/browser`\n\n'
expect pair_and_family pass "$head- \`link\` — the link.\n- \`cdp_*\` — old ones.\n\n## After" \
    browser/link.h browser/link.cpp browser/cdp_a.cpp browser/cdp_b.h
expect a_file_left_out fail "$head- \`link\` — the link." browser/link.h browser/other.cpp
expect named_only_in_a_description fail "$head- \`link\` — the link, beside \`other\`." browser/link.h browser/other.cpp
expect named_under_another_folder fail "$head- \`link\` — the link.\n\n### \`src/folders\`\n\n- \`store\` — x." \
    browser/link.h browser/store.cpp
expect named_outside_the_map fail "## Layers\n\n### \`src/browser\`\n\n- \`link\` — x.\n\n$head- \`other\` — y." \
    browser/link.h browser/other.cpp
expect prefix_is_no_family fail "$head- \`link\` — the link." browser/link.h browser/link_more.cpp
expect full_path_and_file_name pass "$head- \`link.h\`, \`src/ui/main/w.cpp\` — x." browser/link.h ui/main/w.cpp
expect no_map_at_all fail "# Contributing" browser/link.h

echo "check_source_map_test: $failures case(s) failed"
exit $((failures > 0))
