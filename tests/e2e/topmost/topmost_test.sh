#!/usr/bin/env bash
# On a 1024x600 screen under a window manager (openbox unless named), a browser window of exactly the screen's size
# is active: the agent stays above it, also after the agent was active in between, and minimizing the browser
# leaves the agent on screen. Openbox lifts such an undecorated window into its full-screen layer while it is
# active; xfwm4 and mutter keep the "above" band over it on their own.
set -uo pipefail
bin=${1:?usage: topmost_test.sh <roamling binary> [window manager]}
desktop_manager=${2:-openbox} desktop_tools="chromium xwininfo" desktop_screen=1024x600x24
# shellcheck source=../../support/desktop.sh
. "$(dirname "$0")/../../support/desktop.sh"
# Waits up to five seconds for a command to succeed.
until_true() { within 5 "$@"; }

# The agent's own browser shows nothing; the browser window of the test is started beside it.
printf '[ZOP]\nMyName=Zop\nNetscape=%s\nLeft= 3000\nTop= 3000\n' "$tmp/no-browser" >"$tmp/win/roamling.ini"
"$bin" 2>"$tmp/agent.err" &
agent=$!
find_agent() { aw=$(xdotool search --onlyvisible --name '^Agent Zop$' 2>/dev/null | head -1); [ -n "$aw" ]; }
until_true find_agent || fail "no agent window; stderr: $(cat "$tmp/agent.err")"

# shellcheck disable=SC2086 # the flags are words
chromium $chromium_flags $chromium_sandbox --user-data-dir="$tmp/profile" --window-position=0,0 --window-size=1024,600 about:blank \
    >/dev/null 2>&1 &
browser=$!
find_browser() { cw=$(xdotool search --onlyvisible --class chromium 2>/dev/null | tail -1); [ -n "$cw" ]; }
until_true find_browser || fail "no Chromium window"
# Chromium leaves a pixel free; the case is a window of exactly the screen's size.
xdotool windowsize "$cw" 1024 600 windowmove "$cw" 0 0
screen_sized() { xwininfo -id "$cw" | grep -q 'Width: 1024' && xwininfo -id "$cw" | grep -q 'Height: 600'; }
until_true screen_sized || fail "the browser window is not 1024x600"

# xfwm4 writes a second window after the active one.
active_is() { [ "$(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //; s/,.*//')" = "$(printf '0x%x' "$1")" ]; }
# The agent is above the browser when it comes later in the window manager's bottom-to-top list.
agent_above() {
    local order a b
    order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr -d ' ' | tr ',' '\n')
    a=$(grep -nx "$(printf '0x%x' "$aw")" <<<"$order" | cut -d: -f1)
    b=$(grep -nx "$(printf '0x%x' "$cw")" <<<"$order" | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
activate_browser() {
    xdotool windowactivate --sync "$cw" 2>/dev/null
    until_true active_is "$cw" || fail "the browser did not become active"
}

activate_browser
until_true agent_above || fail "the active screen-sized browser covers the agent: $(xprop -root _NET_CLIENT_LIST_STACKING), agent $(printf 0x%x "$aw"), browser $(printf 0x%x "$cw")"
echo "active screen-sized browser: the agent stays above"

xdotool windowactivate --sync "$aw" 2>/dev/null
until_true active_is "$aw" || fail "the agent did not become active"
activate_browser
until_true agent_above || fail "after the agent was active, the browser covers it again"
echo "agent active, then the browser again: the agent stays above"

xdotool windowminimize --sync "$cw" 2>/dev/null || xdotool windowminimize "$cw"
normal() { xprop -id "$aw" WM_STATE | grep -q 'window state: Normal'; }
# Whatever the window manager does to the agent with the browser's minimize is done: then it must be, or come
# back, on screen.
wm_round_trip || fail "the window manager did not answer"
until_true normal || fail "minimizing the browser took the agent along: $(xprop -id "$aw" WM_STATE)"
echo "browser minimized: the agent stays on screen"

kill -TERM "$agent"
until_true sh -c "! kill -0 $agent 2>/dev/null" || fail "the agent did not end"
wait "$agent" || fail "the agent ended with status $?"
agent=
echo PASS
