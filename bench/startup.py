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
import json
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from desktop import Desktop, wait_for  # noqa: E402

RUNS = 5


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


def measure(desktop, command):
    """Seconds until a tray icon of the program is mapped, and its resident memory a moment later."""
    before = {w[0] for w in desktop.windows()}
    start = time.monotonic()
    process = desktop.start(command)

    def icon_shown():
        # Embedded in the tray host, at its icon size (not the tiny helper windows Qt also maps).
        return any(w[0] not in before and 16 <= w[4] <= 32 and 16 <= w[5] <= 32 for w in desktop.windows())

    wait_for(icon_shown, timeout=30, interval=0.005, what="the tray icon")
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
        for _ in range(RUNS):
            results["ledgerly"].append(measure(desktop, [ledgerly]))
            results["floor"].append(measure(desktop, [floor]))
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
