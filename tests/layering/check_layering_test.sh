#!/usr/bin/env bash
# scripts/check-layering run on tiny trees, one per case: the includes it must let through and the ones it must
# catch, in src/ and in test programs judged by what they link.
# Usage: check_layering_test.sh <scripts/check-layering>
set -euo pipefail
check=${1:?usage: check_layering_test.sh <check-layering>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# put <tree> <path> <text>: one file of a case's tree.
put() {
    mkdir -p "$(dirname "$work/$1/$2")"
    printf '%b\n' "$3" >"$work/$1/$2"
}

# A base every case starts from: one header per layer, so includes resolve.
base() {
    local layer
    for layer in settings host folders browser ui/platform ui/widgets ui/dialogs ui/main app; do
        put "$1" "src/$layer/${layer##*/}_thing.h" '#pragma once'
    done
    put "$1" src/ui/dialogs/agent_window.h '#pragma once'
    put "$1" tests/support/support_thing.h '#include "browser/browser_thing.h"'
    put "$1" tests/CMakeLists.txt '# nothing'
}

failures=0
# expect <case> <pass|fail> [text the output must hold]
expect() {
    local name=$1 want=$2 text=${3:-} out rc=0
    out=$(bash "$check" "$work/$name/src" "" "$work/$name/tests" 2>&1) || rc=$?
    if [[ $want == pass && $rc -ne 0 ]] || [[ $want == fail && $rc -eq 0 ]]; then
        echo "FAIL: $name: expected $want, got:"
        echo "$out"
        failures=$((failures + 1))
    elif [[ -n $text && $out != *"$text"* ]]; then
        echo "FAIL: $name: output lacks '$text':"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok: $name ($want)"
    fi
}

# --- src/ ---
base plain_downward
put plain_downward src/folders/a.cpp '#include "settings/settings_thing.h"\n#include "folders_thing.h"\n#include <QString>'
put plain_downward src/ui/dialogs/b.cpp '#include "../widgets/widgets_thing.h"\n#include "browser/browser_thing.h"'
expect plain_downward pass

base dotdot_through_own_layer
put dotdot_through_own_layer src/browser/a.cpp '#include "browser/../ui/dialogs/agent_window.h"'
expect dotdot_through_own_layer fail "browser may not include ui/dialogs/agent_window.h"

base dotdot_inside_own_layer
put dotdot_inside_own_layer src/ui/dialogs/a.cpp '#include "ui/dialogs/../dialogs/agent_window.h"'
expect dotdot_inside_own_layer pass

base beside_upward
put beside_upward src/ui/dialogs/a.cpp '#include "../main/main_thing.h"'
expect beside_upward fail "ui/dialogs may not include ui/main/main_thing.h"

base core_sideways
put core_sideways src/folders/a.cpp '#include "browser/browser_thing.h"'
expect core_sideways fail "folders may not include browser/browser_thing.h"

base qt_in_settings
put qt_in_settings src/settings/a.cpp '#include <QString>'
expect qt_in_settings fail "settings may not include Qt's QString"

base folder_in_no_layer
put folder_in_no_layer src/stray/a.cpp '// nothing'
expect folder_in_no_layer fail "in no layer"

# --- test programs ---
base test_links_what_it_includes
put test_links_what_it_includes tests/ui/CMakeLists.txt \
    'roamling_gtest(dialog_test LABEL ui QT\n    SOURCES fixture.h a_test.cpp\n    LIBS roamling_dialogs Qt6::Test)'
put test_links_what_it_includes tests/ui/a_test.cpp \
    '#include "fixture.h"\n#include "ui/dialogs/agent_window.h"\n#include "settings/settings_thing.h"\n#include "support_thing.h"'
put test_links_what_it_includes tests/ui/fixture.h '#include "ui/widgets/widgets_thing.h"'
expect test_links_what_it_includes pass

base test_reaches_a_layer_it_does_not_link
put test_reaches_a_layer_it_does_not_link tests/settings/CMakeLists.txt \
    'roamling_gtest(settings_test LABEL unit\n    SOURCES a_test.cpp\n    LIBS roamling_settings)'
put test_reaches_a_layer_it_does_not_link tests/settings/a_test.cpp \
    '#include "settings/settings_thing.h"\n#include "browser/browser_thing.h"'
expect test_reaches_a_layer_it_does_not_link fail "settings_test includes browser/browser_thing.h but links no layer with browser"

base test_fixture_beside_reaches_up
put test_fixture_beside_reaches_up tests/ui/CMakeLists.txt \
    '# a comment (with parentheses)\nroamling_gtest(dialog_test LABEL ui QT SOURCES a_test.cpp LIBS roamling_dialogs TIMEOUT 30)'
put test_fixture_beside_reaches_up tests/ui/a_test.cpp '#include "fixture.h"'
put test_fixture_beside_reaches_up tests/ui/fixture.h '#include "ui/main/main_thing.h"'
expect test_fixture_beside_reaches_up fail "dialog_test includes ui/main/main_thing.h"

base test_dotdot_path
put test_dotdot_path tests/ui/CMakeLists.txt 'roamling_gtest(dialog_test LABEL ui SOURCES a_test.cpp LIBS roamling_dialogs)'
put test_dotdot_path tests/ui/a_test.cpp '#include "ui/dialogs/../main/main_thing.h"'
expect test_dotdot_path fail "dialog_test includes ui/main/main_thing.h"

base helper_program_links_by_target_link_libraries
put helper_program_links_by_target_link_libraries tests/faults/CMakeLists.txt \
    'add_executable(child child.cpp)\ntarget_link_libraries(child PRIVATE roamling_dialogs roamling_test_support)'
put helper_program_links_by_target_link_libraries tests/faults/child.cpp '#include "ui/dialogs/agent_window.h"'
expect helper_program_links_by_target_link_libraries pass

base helper_program_reaches_up
put helper_program_reaches_up tests/faults/CMakeLists.txt \
    'add_executable(child child.cpp)\ntarget_link_libraries(child PRIVATE roamling_dialogs)'
put helper_program_reaches_up tests/faults/child.cpp '#include "ui/main/main_thing.h"'
expect helper_program_reaches_up fail "child includes ui/main/main_thing.h"

# The support library links the core for its own headers; a test does not inherit that.
base test_leans_on_support_library
put test_leans_on_support_library tests/ui/CMakeLists.txt 'roamling_gtest(platform_test LABEL ui SOURCES a_test.cpp LIBS roamling_platform)'
put test_leans_on_support_library tests/ui/a_test.cpp '#include "support_thing.h"\n#include "folders/folders_thing.h"'
expect test_leans_on_support_library fail "platform_test includes folders/folders_thing.h"

echo "check_layering_test: $failures case(s) failed"
exit $((failures > 0))
