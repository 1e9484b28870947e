#!/usr/bin/python3
"""The agent as a screen reader meets it over AT-SPI.

Runs the real roamling binary with accessibility on, over the private session bus and X display the caller
provides (see run_atspi_test), with a settings file whose browser is a program that shows nothing. Checks that a press
on each dialog button returns to the client and the dialog then appears, that the helper labels are not in the
tree, and that folder entries read as their names.

    atspi_press_test.py <roamling binary>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

# A press that runs the dialog's loop inside its handler never answers; the client gives up after this long.
Atspi.set_timeout(8000, 15000)

DIALOG_BUTTONS = [
    # button name, dialog title, button that closes it
    ("Search the Web", "ZopSearch", "Cancel"),
    ("Send a mail", "ZopMail", "Cancel"),
    ("Configure the Agent", "Roamling Configuration", "Cancel"),
    ("About the Agent", "About Roamling", "OK"),
    ("This screen", "Roamling Help", "OK"),
    # Nothing is selected in the session list: the add button asks for a selection in a message box.
    ("Add to Work", "Roamling", "OK"),
]

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, file=sys.stderr)


def wait_for(probe, seconds=20.0):
    """probe's first true answer within seconds, else None; a window going away mid-walk is no answer."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            found = probe()
        except GLib.GError:
            found = None
        if found:
            return found
        time.sleep(0.1)
    return None


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find(node, role, name):
    for n in walk(node):
        if n.getRole() == role and n.name == name:
            return n
    return None


def app_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def top_level(app, name):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == name and window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == "press":
            return action.doAction(i)
    raise RuntimeError("%s has no press action" % node.name)


def focusable(node):
    return node.getState().contains(pyatspi.STATE_FOCUSABLE)


def check_dialog(dialog, window):
    """What a reader meets in each dialog: every Tab stop named, the help legend's pictures no Tab stops."""
    unnamed = ["%s (%s)" % (n.getRoleName(), n.getIndexInParent()) for n in walk(window)
               if focusable(n) and n.getRole() != pyatspi.ROLE_LIST_ITEM and not n.name.strip()
               and n.parent.getRole() != pyatspi.ROLE_COMBO_BOX]  # a combo box's drop-down is read through it
    if unnamed:
        fail("'%s' has Tab stops without a name: %s" % (dialog, unnamed))
    if dialog == "ZopSearch":
        boxes = [n.name for n in walk(window) if n.getRole() in (pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT)]
        if not boxes or any(name != "Search" for name in boxes):
            fail("the search box reads as %s, not 'Search'" % boxes)
    if dialog == "Roamling Help":
        buttons = [n.name for n in walk(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and focusable(n)]
        if buttons != ["OK"]:
            fail("the help screen's Tab stops among its buttons are %s, not only OK" % buttons)


def main(binary):
    work = tempfile.mkdtemp(prefix="roamling-a11y-")
    # A program that ignores the pages it is given: a directory without a browser would be looked for again.
    no_browser = os.path.join(work, "no-browser")
    with open(no_browser, "w") as program:
        program.write("#!/bin/sh\nexit 0\n")
    os.chmod(no_browser, 0o700)
    with open(os.path.join(work, "roamling.ini"), "w") as ini:
        ini.write("[ZOP]\nMyName=Zop\nGrabTime= 5\nNetscape=%s\n" % no_browser)
        ini.write("[Rooms]\nRoom 1=Work\nRoom 2=Leisure\n")
        ini.write("[Room 1]\nLinks= 2\nLink 1=Qt docs,https://doc.qt.io/\nLink 2=News, daily,https://n.example/\n")
    runtime = os.path.join(work, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, ROAMLING_WINDIR=work, HOME=work, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "WAYLAND_DISPLAY", "ROAMLING_BROWSER_FLAGS"):
        env.pop(key, None)
    agent = subprocess.Popen([binary], env=env)
    try:
        app = wait_for(lambda: app_of(agent.pid))
        if app is None:
            fail("the agent never appeared on the accessibility bus")
            return
        main_window = wait_for(lambda: top_level(app, "Agent Zop"))
        if main_window is None:
            fail("no window 'Agent Zop' among %s" % [app.getChildAtIndex(i).name for i in range(app.childCount)])
            return

        if main_window.getRole() != pyatspi.ROLE_FRAME:
            fail("the agent window reads as a %s, not a frame" % main_window.getRoleName())

        labels = [n.name for n in walk(main_window) if n.getRole() == pyatspi.ROLE_LABEL]
        if labels:
            fail("the agent window shows labels to a screen reader: %s" % labels)

        folder = find(main_window, pyatspi.ROLE_LIST, "Work")
        if folder is None:
            fail("no list named 'Work'")
        else:
            entries = [folder.getChildAtIndex(i).name for i in range(folder.childCount)
                       if folder.getChildAtIndex(i).getRole() == pyatspi.ROLE_LIST_ITEM]
            if entries != ["Qt docs", "News"]:
                fail("the folder entries read as %s" % entries)

        for button_name, dialog, close in DIALOG_BUTTONS:
            button = find(main_window, pyatspi.ROLE_PUSH_BUTTON, button_name)
            if button is None:
                fail("no button '%s'" % button_name)
                continue
            try:
                press(button)
            except GLib.GError as error:
                fail("pressing '%s' did not return: %s" % (button_name, error))
                continue
            window = wait_for(lambda: top_level(app, dialog), 10.0)
            if window is None:
                fail("pressing '%s' showed no '%s'" % (button_name, dialog))
                continue
            check_dialog(dialog, window)
            closer = find(window, pyatspi.ROLE_PUSH_BUTTON, close)
            if closer is None:
                fail("'%s' has no '%s' button" % (dialog, close))
                break
            press(closer)
            if not wait_for(lambda: top_level(app, dialog) is None, 10.0):
                fail("'%s' stayed open after '%s'" % (dialog, close))
                break
            print("ok: %s -> %s" % (button_name, dialog))
    finally:
        agent.terminate()
        try:
            agent.wait(10)
        except subprocess.TimeoutExpired:
            agent.kill()
            agent.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
    sys.exit(1 if failures else 0)
