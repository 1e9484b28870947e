#!/usr/bin/env bash
# Five restarts under openbox on Xvfb: "Left"/"Top" and the frame on screen stay as they were left, whether the agent
# is closed by the window manager or by SIGTERM. Then the window is moved and SIGTERM, with a dialog open, saves
# the new place, and the next start comes back there.
set -uo pipefail
bin=${1:?usage: window_place_test.sh <roamling binary>}
desktop_tools=xwininfo
# shellcheck source=../../support/desktop.sh
. "$(dirname "$0")/../../support/desktop.sh"

ini=$tmp/win/roamling.ini
printf '[ZOP]\nMyName=Zop\nNetscape=%s\nNewsURL=http://news.example/\nNewURL=http://new.example/\nLeft= 6000\nTop= 4500\n' \
    "$tmp/no-browser" >"$ini"

setting() { sed -n "s/^$1=[[:space:]]*//p" "$ini" | tr -d '\r'; }

framed() {
    wid=$(xdotool search --onlyvisible --name '^Agent Zop$' 2>/dev/null | head -1)
    [ -n "$wid" ] && xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='
}
# Starts the agent and sets wid, and waits until the window manager has framed the window and it stands where the
# settings file says (the checks after a start compare it with what the test expects).
start() {
    "$bin" 2>>"$tmp/stderr" &
    agent=$!
    wid=
    within 10 framed || fail "no agent window; stderr: $(cat "$tmp/stderr")"
    within 5 placed_as_saved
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

# The frame stands where "Left"/"Top" (twips, 15 to a pixel) put it.
placed_as_saved() { [ "$(frame)" = "$(($(setting Left) / 15)),$(($(setting Top) / 15))" ]; }

gone() { ! kill -0 "$agent" 2>/dev/null; }
stopped() {
    within 10 gone || fail "the agent did not end"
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
before=$(frame)
moved_away() { [ "$(frame)" != "$before" ]; }
xdotool windowmove --sync "$wid" 520 345 2>/dev/null || xdotool windowmove "$wid" 520 345
within 5 moved_away || fail "the window did not move from $before"
moved=$(frame)
client
xdotool mousemove $((X + 350)) $((Y + 17)) click 1
help_open() { xdotool search --onlyvisible --name '^Roamling Help$' >/dev/null 2>&1; }
within 5 help_open || fail "the help screen did not open"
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
    export ROAMLING_BROWSER_FLAGS="--headless --disable-gpu $chromium_flags"
    start
    browser_runs() { pgrep -f -- "--user-data-dir=$profile" >/dev/null; }
    within 10 browser_runs || fail "the agent's browser did not start"
    kill -TERM "$agent"
    stopped
    pgrep -f -- "--user-data-dir=$profile" >/dev/null || fail "SIGTERM of the agent ended its browser too"
    pkill -TERM -f -- "--user-data-dir=$profile" || true
    within 10 sh -c "! pgrep -f -- '--user-data-dir=$profile' >/dev/null"
    echo "SIGTERM ended the agent and left the browser started from $chromium_dir running"
fi
echo PASS
