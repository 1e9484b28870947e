#!/usr/bin/env bash
# Five restarts under openbox on Xvfb: "Left"/"Top" and the frame on screen stay as they were left, whether the agent
# is closed by the window manager or by SIGTERM. Then the window is moved and SIGTERM, with a dialog open, saves
# the new place, and the next start comes back there.
set -uo pipefail
bin=${1:?usage: window_place_test.sh <roamling binary>}
for tool in Xvfb openbox xdotool xprop xwininfo; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done

tmp=$(mktemp -d)
xvfb= wm= agent=
cleanup() {
    [ -n "$agent" ] && kill -9 "$agent" 2>/dev/null
    # The agent's browser outlives it by design: end every one that lives in this test's home.
    pkill -KILL -f -- "--user-data-dir=$tmp/" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# -displayfd: Xvfb picks a free display and says which.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$tmp/display")
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

mkdir -p "$tmp/win" "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
# A browser that shows nothing: a directory without one would be looked for again and find the machine's.
printf '#!/bin/sh\nexit 0\n' >"$tmp/no-browser"
chmod 700 "$tmp/no-browser"
ini=$tmp/win/roamling.ini
printf '[ZOP]\nMyName=Zop\nNetscape=%s\nNewsURL=http://news.example/\nNewURL=http://new.example/\nLeft= 6000\nTop= 4500\n' \
    "$tmp/no-browser" >"$ini"
export ROAMLING_WINDIR=$tmp/win HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run QT_QPA_PLATFORM=xcb
unset XDG_CONFIG_HOME XDG_DATA_HOME WAYLAND_DISPLAY ROAMLING_BROWSER_FLAGS

setting() { sed -n "s/^$1=[[:space:]]*//p" "$ini" | tr -d '\r'; }

# Starts the agent and sets wid; the window manager has placed it when the frame extents are there.
start() {
    "$bin" 2>>"$tmp/stderr" &
    agent=$!
    wid=
    for _ in $(seq 100); do
        wid=$(xdotool search --onlyvisible --name '^Agent Zop$' 2>/dev/null | head -1)
        [ -n "$wid" ] && xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
        sleep 0.1
    done
    [ -n "$wid" ] || fail "no agent window; stderr: $(cat "$tmp/stderr")"
    sleep 0.5
}

# The client's top-left corner on screen (xwininfo: xdotool adds the frame twice under a reparenting manager).
client() {
    local info
    info=$(xwininfo -id "$wid")
    X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
}

# The frame's top-left corner on screen: the client's place less the frame's left and top extents.
frame() {
    local extents left top
    client
    extents=$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //')
    left=${extents%%,*}
    top=$(echo "$extents" | cut -d, -f3 | tr -d ' ')
    echo "$((X - left)),$((Y - top))"
}

stopped() {
    for _ in $(seq 100); do kill -0 "$agent" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$agent" 2>/dev/null && fail "the agent did not end"
    wait "$agent"
    local status=$?
    agent=
    [ "$status" -eq 0 ] || fail "the agent ended with status $status"
}

expected_frame=400,300 # 6000,4500 twips
for run in 1 2 3 4 5; do
    start
    got=$(frame)
    [ "$got" = "$expected_frame" ] || fail "run $run: frame at $got, expected $expected_frame"
    if [ "$run" -lt 5 ]; then
        # The window manager's close, as the title bar's close button.
        xdotool windowactivate --sync "$wid" key --clearmodifiers alt+F4
    else
        kill -TERM "$agent"
    fi
    stopped
    [ "$(setting Left)/$(setting Top)" = "6000/4500" ] ||
        fail "run $run: saved $(setting Left)/$(setting Top), expected 6000/4500"
    echo "run $run: frame $got, saved $(setting Left)/$(setting Top)"
done

# Moved by the user, then ended by SIGTERM while the help screen is open.
start
xdotool windowmove --sync "$wid" 520 345 2>/dev/null || xdotool windowmove "$wid" 520 345
sleep 0.5
moved=$(frame)
client
xdotool mousemove $((X + 350)) $((Y + 17)) click 1
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Roamling Help$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --onlyvisible --name '^Roamling Help$' >/dev/null 2>&1 || fail "the help screen did not open"
kill -TERM "$agent"
stopped
want="$((${moved%,*} * 15))/$((${moved#*,} * 15))"
[ "$(setting Left)/$(setting Top)" = "$want" ] || fail "after SIGTERM: saved $(setting Left)/$(setting Top), expected $want"
start
[ "$(frame)" = "$moved" ] || fail "after SIGTERM the next start shows the frame at $(frame), expected $moved"
kill -TERM "$agent"
stopped
echo "moved to $moved, SIGTERM with the help screen open saved $want; the next start came back there"

# SIGINT and SIGHUP close as SIGTERM does. A real browser of the agent's own window outlives the agent: the user's
# tabs stay open, and the next start finds that browser again.
for signal in INT HUP; do
    start
    kill -"$signal" "$agent"
    stopped
    [ "$(setting Left)/$(setting Top)" = "$want" ] || fail "SIG$signal: saved $(setting Left)/$(setting Top)"
done
chromium_dir=$(dirname "$(command -v chromium 2>/dev/null || echo /nonexistent/chromium)")
if [ -x "$chromium_dir/chromium" ]; then
    sed -i "s|^Netscape=.*|Netscape=$chromium_dir|" "$ini"
    profile=$HOME/.local/share/roamling/browser-profile
    export ROAMLING_BROWSER_FLAGS="--headless --disable-gpu --no-first-run --disable-background-networking \
--disable-component-update --disable-sync"
    start
    for _ in $(seq 100); do pgrep -f -- "--user-data-dir=$profile" >/dev/null && break; sleep 0.1; done
    pgrep -f -- "--user-data-dir=$profile" >/dev/null || fail "the agent's browser did not start"
    kill -TERM "$agent"
    stopped
    pgrep -f -- "--user-data-dir=$profile" >/dev/null || fail "SIGTERM of the agent ended its browser too"
    pkill -TERM -f -- "--user-data-dir=$profile" || true
    for _ in $(seq 100); do pgrep -f -- "--user-data-dir=$profile" >/dev/null || break; sleep 0.1; done
    echo "SIGTERM ended the agent and left the browser started from $chromium_dir running"
fi
echo PASS
