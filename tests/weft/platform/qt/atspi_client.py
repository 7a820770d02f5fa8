#!/usr/bin/python3
"""A small assistive technology: reads a process's windows from the desktop's accessibility bus.

    atspi_client.py PID [press|focus NAME | listen]

Turns the bus on (as a screen reader does), waits until the process shows a window with
elements, prints each element as a JSON line (depth, role, name, description, states, actions
and extents on the screen), and then, when asked, does the "Press" or the "SetFocus" action of the
first element named NAME. Exits 1 if the process shows no elements within ten seconds.

With "listen" it prints no elements: it prints {"listening": true} once it listens, and then the
role and name of each of the process's elements that the bus says takes the focus, as it does,
until it is ended.
"""

import json
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# The names of actions are read as the oldest library we run on reads them.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def enable_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                             GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, 5000, None)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def windows_with_elements(app):
    found = []
    for index in range(app.get_child_count()):
        window = app.get_child_at_index(index)
        if window is not None and window.get_child_count() > 0:
            found.append(window)
    return found


def describe(element, depth, out):
    # The window goes on while its tree is read, and an element may go before it is reached, as a
    # row does that scrolls out of view: it is no longer part of what is shown.
    try:
        states = sorted(Atspi.StateType(state).value_nick
                        for state in element.get_state_set().get_states())
        actions = [element.get_action_name(i) for i in range(element.get_n_actions())]
        extents = element.get_extents(Atspi.CoordType.SCREEN)
        line = {"depth": depth, "role": element.get_role_name(), "name": element.get_name(),
                "description": element.get_description(), "states": states,
                "actions": actions, "extents": [extents.x, extents.y, extents.width,
                                                extents.height]}
        children = [element.get_child_at_index(i) for i in range(element.get_child_count())]
    except GLib.Error:
        return
    out.append(line)
    for child in children:
        if child is not None:
            describe(child, depth + 1, out)


def find(element, name):
    if element.get_name() == name and element.get_role_name() != "frame":
        return element
    for index in range(element.get_child_count()):
        child = element.get_child_at_index(index)
        found = child and find(child, name)
        if found:
            return found
    return None


def listen(pid):
    def focused(event):
        try:
            source = event.source
            if not event.detail1 or source.get_process_id() != pid:
                return
            print(json.dumps({"role": source.get_role_name(), "name": source.get_name()}),
                  flush=True)
        except GLib.Error:
            pass  # Gone before it could be read.

    listener = Atspi.EventListener.new(focused)
    listener.register("object:state-changed:focused")
    print(json.dumps({"listening": True}), flush=True)
    Atspi.event_main()
    return 0


def main():
    pid = int(sys.argv[1])
    enable_bus()
    deadline = time.monotonic() + 10
    windows = []
    while time.monotonic() < deadline:
        app = application(pid)
        if app is not None:
            # What the client learnt of it before it had elements is out of date.
            app.clear_cache()
        windows = windows_with_elements(app) if app else []
        if windows:
            break
        time.sleep(0.1)
    if not windows:
        app = application(pid)
        print("no window with elements: %s" % (
            "no such application" if app is None else
            "%d windows" % app.get_child_count()), file=sys.stderr)
        return 1
    if sys.argv[2:] == ["listen"]:
        return listen(pid)
    for window in windows:
        lines = []
        describe(window, 0, lines)
        for line in lines:
            print(json.dumps(line))
    actions = {"press": "Press", "focus": "SetFocus"}
    if len(sys.argv) == 4 and sys.argv[2] in actions:
        action = actions[sys.argv[2]]
        element = find(windows[0], sys.argv[3])
        names = [element.get_action_name(i)
                 for i in range(element.get_n_actions())] if element else []
        if action not in names:
            print("nothing named %r to %s" % (sys.argv[3], sys.argv[2]), file=sys.stderr)
            return 1
        element.do_action(names.index(action))
    return 0


if __name__ == "__main__":
    sys.exit(main())
