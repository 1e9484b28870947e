#!/usr/bin/env bash
# The key table's compile-time check, shown on copies of settings_keys.h: the header as it is compiles, a Key added
# after the last row (and so without one) does not, and neither do rows out of the order of Key.
# Usage: key_table_compile_check.sh <src/settings dir> <C++ compiler>
set -euo pipefail
settings=${1:?usage: key_table_compile_check.sh <src/settings dir> <c++ compiler>}
cxx=${2:?usage: key_table_compile_check.sh <src/settings dir> <c++ compiler>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compiles <name> <sed script applied to the header>: prints the compiler's verdict, returns its status.
compiles() {
    local dir=$work/$1
    mkdir -p "$dir"
    cp "$settings"/*.h "$dir"/
    sed -i "$2" "$dir/settings_keys.h"
    printf '#include "settings_keys.h"\nint main() { return 0; }\n' >"$dir/use.cpp"
    "$cxx" -std=c++20 -fsyntax-only "$dir/use.cpp" >"$dir/log" 2>&1
}

failures=0
compiles as_is '' || { echo "FAIL: settings_keys.h as it is does not compile:"; cat "$work/as_is/log"; failures=1; }

# The sed scripts must change the header, or the case proves nothing.
grep -q '^    Count,$' "$settings/settings_keys.h" || { echo "FAIL: no 'Count,' line in Key to add a key before"; exit 1; }
grep -q '^    {Key::MyName,' "$settings/settings_keys.h" || { echo "FAIL: no MyName row to move"; exit 1; }

declare -A cases=(
    [key_after_last_row]='s/^    Count,$/    Extra,\n    Count,/'
    [rows_out_of_order]='/^    {Key::MyName,/{h;d};/^};$/{x;/./{p;s/.*//;x;b};x}'
)
for name in "${!cases[@]}"; do
    if compiles "$name" "${cases[$name]}"; then
        echo "FAIL: $name compiles"
        failures=1
    elif ! grep -q 'a Key without a row' "$work/$name/log"; then
        echo "FAIL: $name fails, but not on the table's check:"
        cat "$work/$name/log"
        failures=1
    else
        echo "ok: $name does not compile"
    fi
done
exit $failures
