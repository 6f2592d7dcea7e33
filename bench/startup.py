#!/usr/bin/env python3
"""Start-up to the tray icon shown, and resident memory once started, of Ledgerly with a store of 100,000
entries, beside a Qt Widgets program that only shows a tray icon (the floor). Prints the ratios, and the time
from a click on the icon until the popover shows, the first time (which builds the panel) and a second time.

    cmake --preset bench && cmake --build build/bench -j2 --target ledgerly tray_floor
    bench/startup.py [--json] build/bench/src/ledgerly build/bench/bench/tray_floor
"""

import os
import random
import sqlite3
import statistics
import ctypes
import ctypes.util
import json
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from desktop import Desktop, wait_for  # noqa: E402

RUNS = 9


def make_store(path, entries=100_000):
    """100,000 entries over ten years, written as Ledgerly writes them."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    schema = open(os.path.join(os.path.dirname(__file__), "..", "resources", "schema.sql")).read()
    with sqlite3.connect(path) as db:
        db.executescript(schema)
        day_ms = 86_400_000
        first_day = 1_481_673_600_000  # 2016-12-14 00:00 UTC
        rows = []
        for i in range(entries):
            day = first_day + random.randrange(3650) * day_ms
            rows.append((str(uuid.uuid4()), day + random.randrange(day_ms), day, None, f"Entry {i}", 0))
        db.executemany("INSERT INTO task (id, date, day, label, text, binned) VALUES (?, ?, ?, ?, ?, ?)", rows)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class WindowTree:
    """The windows of the display, read with libX11 in this process: starting xwininfo for each look took a core
    of the two for itself and made every reading 5 ms coarse."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    IsViewable = 2

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                ctypes.POINTER(WindowTree.Attributes)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def viewable(self, below=None):
        """(window, width, height, top) of every viewable window below the root, or below the windows given (far
        fewer questions: the root has many unmapped children); top says whether it is a child of the root. The
        server is asked window by window, so a window may go between two questions: such a one is passed over."""
        found = []
        pending = list(below) if below else [self.root]
        while pending:
            window = pending.pop()
            top = window == self.root
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if not self.x.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                                     ctypes.byref(children), ctypes.byref(count)):
                continue
            kids = [children[i] for i in range(count.value)]
            if children:
                self.x.XFree(children)
            for child in kids:
                attributes = WindowTree.Attributes()
                if not self.x.XGetWindowAttributes(self.display, child, ctypes.byref(attributes)):
                    continue
                if attributes.map_state == WindowTree.IsViewable:
                    found.append((child, attributes.width, attributes.height, top))
                    pending.append(child)
        return found

    def close(self):
        self.x.XCloseDisplay(self.display)


def measure(desktop, tree, command):
    """Seconds until a tray icon of the program is shown, and its resident memory a moment later."""
    shown = tree.viewable()
    before = {w[0] for w in shown}
    tops = [w[0] for w in shown if w[3]]
    start = time.monotonic()
    process = desktop.start(command)

    def icon_shown():
        # Embedded in the tray host (below a window shown before), at its icon size.
        return any(w[0] not in before and 16 <= w[1] <= 32 and 16 <= w[2] <= 32 for w in tree.viewable(tops))

    wait_for(icon_shown, timeout=30, interval=0.001, what="the tray icon")
    elapsed = time.monotonic() - start
    time.sleep(1.0)
    memory = resident_kib(process.pid)
    process.terminate()
    process.wait(timeout=30)
    return elapsed, memory


def popover(desktop):
    """The popover of Ledgerly (600 x 500) when it is shown."""
    for window in desktop.windows():
        if window[1] == "Ledgerly" and (window[4], window[5]) == (600, 500) and desktop.is_viewable(window[0]):
            return window
    return None


def measure_opens(desktop, command):
    """Seconds from a click on the icon until the popover shows: the first open (which builds the panel), then a
    second one after closing it with Escape."""
    before = {w[0] for w in desktop.windows()}
    process = desktop.start(command)
    try:
        def icon():
            return next((w for w in desktop.windows()
                         if w[0] not in before and 16 <= w[4] <= 32 and 16 <= w[5] <= 32), None)

        wait_for(icon, timeout=30, interval=0.005, what="the tray icon")
        time.sleep(1.0)  # the tray lays the icon out after embedding it
        _, _, x, y, w, h = icon()
        times = []
        for _ in range(2):
            start = time.monotonic()
            desktop.click(x + w // 2, y + h // 2)
            wait_for(lambda: popover(desktop), timeout=30, interval=0.005, what="the popover")
            times.append(time.monotonic() - start)
            desktop.run(["xdotool", "key", "Escape"])
            wait_for(lambda: popover(desktop) is None, timeout=30, interval=0.01, what="the popover to close")
            time.sleep(0.5)
        return times
    finally:
        process.terminate()
        process.wait(timeout=30)


def main():
    as_json = "--json" in sys.argv
    ledgerly, floor = [a for a in sys.argv[1:] if a != "--json"][:2]
    desktop = Desktop()
    try:
        make_store(os.path.join(desktop.env["XDG_DATA_HOME"], "Ledgerly", "Ledgerly.sqlite"))
        results = {"ledgerly": [], "floor": []}
        opens = []
        tree = WindowTree(desktop.env["DISPLAY"])
        for _ in range(RUNS):
            results["ledgerly"].append(measure(desktop, tree, [ledgerly]))
            results["floor"].append(measure(desktop, tree, [floor]))
        tree.close()
        for _ in range(3):
            opens.append(measure_opens(desktop, [ledgerly]))
    finally:
        desktop.close()
    time_l = statistics.median(r[0] for r in results["ledgerly"])
    time_f = statistics.median(r[0] for r in results["floor"])
    mem_l = statistics.median(r[1] for r in results["ledgerly"])
    mem_f = statistics.median(r[1] for r in results["floor"])
    first_open = statistics.median(o[0] for o in opens)
    second_open = statistics.median(o[1] for o in opens)
    if as_json:
        print(json.dumps({"time_ledgerly": time_l, "time_floor": time_f, "memory_ledgerly": mem_l,
                          "memory_floor": mem_f, "first_open": first_open, "second_open": second_open}))
        return
    print(f"start-up to tray icon: Ledgerly {time_l * 1000:.0f} ms, floor {time_f * 1000:.0f} ms: "
          f"{time_l / time_f:.2f}x the floor")
    print(f"resident memory after start-up: Ledgerly {mem_l / 1024:.1f} MiB, floor {mem_f / 1024:.1f} MiB: "
          f"{mem_l / mem_f:.2f}x the floor")
    print(f"opening the popover from the icon: first {first_open * 1000:.0f} ms (builds the panel), "
          f"second {second_open * 1000:.0f} ms")


if __name__ == "__main__":
    main()
