# shellcheck shell=bash
# Sourced by the shell suites that run the real agent on a desktop: set desktop_tools (the programs the suite needs
# beside Xvfb, the window manager, xdotool and xprop) and, for another window manager than openbox, desktop_manager
# (xfwm4, mutter) first. Skips (exit 0) when one is missing; otherwise leaves
#   $tmp             a folder of the test's own, removed at exit
#   $DISPLAY         an Xvfb display of its own (it picks a free one) with the window manager on it
#   $HOME, $XDG_RUNTIME_DIR, $ROAMLING_WINDIR   a fresh home, runtime folder (0700) and settings folder in $tmp
#   $tmp/no-browser  a "browser" that shows nothing, for a Netscape= that must not start one
#   $chromium_flags, $chromium_sandbox   what a test's Chromium starts with
# and ends at exit $agent and $browser (when set), every process of the home, the window manager and the server.
desktop_manager=${desktop_manager:-openbox}
for tool in Xvfb "$desktop_manager" setsid dbus-run-session xdotool xprop ${desktop_tools:-}; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done

fail() { echo "FAIL: $*"; exit 1; }
# Polls a command until it succeeds, for up to the given seconds: a wait on a condition, never on time alone.
within() {
    local seconds=$1
    shift
    local tries=$((seconds * 10))
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    return 1
}

# A round trip through the window manager: it handles requests in order, so once it has carried out this one (one
# more desktop), it has done all it does for those before.
wm_round_trip() {
    local n
    n=$(xprop -root _NET_NUMBER_OF_DESKTOPS | sed 's/.*= //')
    xdotool set_num_desktops $((n + 1))
    within 5 sh -c "xprop -root _NET_NUMBER_OF_DESKTOPS | grep -q '= $((n + 1))\$'"
}

tmp=$(mktemp -d)
xvfb='' wm='' agent='' browser=''
# Every process whose environment names the test's home: the browsers it started and their helpers.
home_processes() {
    local p
    for p in /proc/[0-9]*; do
        [ "${p#/proc/}" != $$ ] && { tr '\0' '\n' <"$p/environ"; } 2>/dev/null | grep -qx "HOME=$tmp/home" &&
            echo "${p#/proc/}"
    done
}
desktop_cleanup() {
    [ -n "$agent" ] && kill -9 "$agent" 2>/dev/null
    [ -n "$browser" ] && kill "$browser" 2>/dev/null
    local pids
    pids=$(home_processes)
    # shellcheck disable=SC2086 # one word per process
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    [ -n "$wm" ] && kill -- "-$wm" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap desktop_cleanup EXIT

# -displayfd: Xvfb picks a free display and says which, so suites side by side never meet.
Xvfb -displayfd 3 -screen 0 "${desktop_screen:-1280x800x24}" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xvfb=$!
within 5 test -s "$tmp/display" || fail "Xvfb did not start"
DISPLAY=:$(cat "$tmp/display")
export DISPLAY
# Each manager in a process group of its own, so its helpers (a session bus for xfwm4's settings) end with it.
case $desktop_manager in
mutter) setsid dbus-run-session -- mutter --x11 --replace >/dev/null 2>&1 & ;;
xfwm4) setsid dbus-run-session -- xfwm4 --compositor=off >/dev/null 2>&1 & ;;
*) setsid "$desktop_manager" >/dev/null 2>&1 & ;;
esac
wm=$!
within 5 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    fail "$desktop_manager did not start"
wm_check=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed 's/.*# //')
echo "window manager: $(xprop -id "$wm_check" _NET_WM_NAME | sed 's/.*= //')"

mkdir -p "$tmp/win" "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run ROAMLING_WINDIR=$tmp/win QT_QPA_PLATFORM=xcb
unset XDG_CONFIG_HOME XDG_DATA_HOME WAYLAND_DISPLAY ROAMLING_BROWSER_FLAGS
# What a test's Chromium needs on this machine, as tests/support/browser_flags.h says for the C++ suites; one the test
# starts itself adds $chromium_sandbox (as root Chromium refuses to start with its sandbox; the agent adds it itself).
# shellcheck disable=SC2034 # for the suite that sources this
chromium_flags="--no-first-run --no-default-browser-check --disable-background-networking --disable-component-update \
--disable-sync"
# shellcheck disable=SC2034 # for the suite that sources this
chromium_sandbox=
[ "$(id -u)" = 0 ] && chromium_sandbox=--no-sandbox
# A directory without a browser would be looked for again and find the machine's.
printf '#!/bin/sh\nexit 0\n' >"$tmp/no-browser"
chmod 700 "$tmp/no-browser"
