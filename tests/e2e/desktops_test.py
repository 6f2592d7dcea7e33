"""Ledgerly on the desktops people run: without any tray, under a StatusNotifierItem host (xfce4-panel) and on
Wayland (weston). One start of Ledgerly for each. Run inside dbus-run-session: the StatusNotifierItem host and
the accessibility bus live on the session bus.

    desktops_test.py LEDGERLY [TestClass]
"""

import os
import signal
import sqlite3
import subprocess
import sys
import time
import unittest

from desktop import Desktop, wait_for

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
SHOTS = os.environ.get("LEDGERLY_SCREENSHOTS")

try:
    from accessible import Application, Atspi
except ImportError as missing:  # python3-gi and gir1.2-atspi-2.0 come with scripts/bootstrap
    Application = None
    IMPORT_ERROR = str(missing)


def saved_texts(store):
    with sqlite3.connect(f"file:{store}?mode=ro", uri=True) as db:
        return [row[0] for row in db.execute("SELECT text FROM task ORDER BY pk")]


class XDesktopCase(unittest.TestCase):
    tray = None

    def setUp(self):
        self.desktop = Desktop(tray=self.tray)
        self.addCleanup(self.desktop.close)
        self.app = self.desktop.start([LEDGERLY])
        self.addCleanup(self.stop_app)

    def stop_app(self):
        if self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            self.app.wait(timeout=30)

    def shown(self, predicate):
        for window in self.desktop.windows():
            if window[1] == "Ledgerly" and predicate(window) and self.desktop.is_viewable(window[0]):
                return window
        return None

    def popover(self):
        return self.shown(lambda window: (window[4], window[5]) == (600, 500))

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.desktop.screenshot(os.path.join(SHOTS, name))

    def second_launch(self):
        finished = self.desktop.run([LEDGERLY], timeout=60)
        self.assertEqual(finished.returncode, 0, finished.stderr)


class NoTrayTest(XDesktopCase):
    """GNOME without extensions: no tray at all. The panel is an ordinary window instead."""

    def window(self):
        # The window grows by the line about the missing tray; the popover is exactly 600 x 500.
        return self.shown(lambda window: window[4] == 600 and window[5] > 500)

    def window_property(self, window_id, name):
        return self.desktop.run(["xprop", "-id", window_id, name]).stdout

    def test_window_without_tray_then_icon_when_a_tray_appears(self):
        window = wait_for(self.window, timeout=30, what="the Ledgerly window at the first launch")
        window_id = window[0]
        # An ordinary window: the task switcher lists it, and it has the window manager's frame.
        self.assertIn("_NET_WM_WINDOW_TYPE_NORMAL", self.window_property(window_id, "_NET_WM_WINDOW_TYPE"))
        self.assertNotIn("SKIP_TASKBAR", self.window_property(window_id, "_NET_WM_STATE"))
        self.assertNotIn("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0", self.window_property(window_id,
                                                                                              "_MOTIF_WM_HINTS"))
        self.screenshot("no-tray-window.png")

        # Closing it only hides it: Ledgerly runs on, and a second launch brings the window back.
        self.desktop.run(["xdotool", "windowactivate", "--sync", window_id, "key", "--clearmodifiers", "alt+F4"])
        wait_for(lambda: self.window() is None, what="the window to close")
        self.assertIsNone(self.app.poll())
        self.second_launch()
        self.assertEqual(wait_for(self.window, what="the window again")[0], window_id)

        # Covered by another window, a second launch raises it above that one.
        self.desktop.start(["xmessage", "-geometry", "900x700+0+0", "in front"])
        wait_for(lambda: self.desktop.run(["xdotool", "search", "--onlyvisible", "--class", "Xmessage"]).stdout,
                 what="the covering window")
        self.second_launch()
        wait_for(lambda: self.desktop.run(["xdotool", "getactivewindow"]).stdout.strip() == str(int(window_id, 16)),
                 what="the Ledgerly window in front")

        # A tray appears: the icon shows, the window goes, and the icon opens the popover.
        self.desktop.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                            "24", "--transparent", "false", "--SetDockType", "true"])
        def icon():
            return self.shown(lambda window: 1 < window[4] <= 32 and window[5] <= 32)

        def settled_icon():
            first = icon()
            return first if first and first == icon() else None

        wait_for(icon, timeout=30, what="the tray icon once a tray appeared")
        wait_for(lambda: self.window() is None, what="the window to make way for the popover")
        # trayer lays the newly embedded icon out after it maps it: click where it settles, and click again
        # (as a user would) if that first click came while it still moved.
        popover = None
        for _ in range(3):
            _, _, x, y, w, h = wait_for(settled_icon, what="the icon to settle")
            self.desktop.click(x + w // 2, y + h // 2)
            try:
                popover = wait_for(self.popover, timeout=10, what="the popover from the icon")
                break
            except AssertionError:
                continue
        self.assertIsNotNone(popover, "no click on the tray icon opened the popover")
        self.assertLessEqual(abs(popover[3] - (y + h)), 2, popover)
        # Unlike the window, the popover stays out of taskbars, pagers and Alt+Tab.
        state = self.window_property(popover[0], "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", state)


class StatusNotifierTest(XDesktopCase):
    """xfce4-panel: its tray is a StatusNotifierItem host, which tells Ledgerly nothing of where the icon is."""

    tray = "sni"

    def panel_strip(self, height=26):
        """Raw RGB of the top panel: the host draws the icon itself, so only the screen shows where it is."""
        shot = subprocess.run(["import", "-window", "root", "-crop", f"1280x{height}+0+0", "-depth", "8", "rgb:-"],
                              env=self.desktop.env, capture_output=True, timeout=30).stdout
        return shot, height

    def tray_icon(self):
        """The icon's centre: in the panel's right half, the icon-sized light shape left of the clock."""
        shot, height = self.panel_strip()
        if len(shot) != 1280 * height * 3:
            return None
        light = [any(min(shot[(y * 1280 + x) * 3:(y * 1280 + x) * 3 + 3]) > 200 for y in range(height))
                 for x in range(1280)]
        shapes = []
        for x in range(640, 1280):
            if not light[x]:
                continue
            if shapes and x - shapes[-1][1] <= 3:
                shapes[-1][1] = x
            else:
                shapes.append([x, x])
        if not shapes:
            return None
        clock = max(shapes, key=lambda shape: shape[1] - shape[0])
        icons = [shape for shape in shapes if shape[1] < clock[0] and 10 <= shape[1] - shape[0] <= 28]
        return ((icons[-1][0] + icons[-1][1]) // 2, height // 2) if icons else None

    def test_click_opens_the_popover_at_the_icon_and_the_menu_works(self):
        x, y = wait_for(self.tray_icon, timeout=60, what="the icon in xfce4-panel")
        self.desktop.click(x, y)
        popover = wait_for(self.popover, what="the popover from a click on the icon")
        _, _, px, py, pw, ph = popover
        # Under the panel, below the cursor, inside the screen.
        self.assertTrue(24 <= py <= 30, popover)
        self.assertTrue(px <= x <= px + pw and px + pw <= 1280, popover)
        self.screenshot("sni-popover.png")

        # A second click on the icon closes it.
        self.desktop.click(x, y)
        wait_for(lambda: self.popover() is None, what="the popover to close")

        # The host shows the icon's menu: its first item opens the popover, its last one quits.
        self.choose_from_menu(x, y, "Down")
        wait_for(self.popover, what="the popover from the menu's first item")
        self.choose_from_menu(x, y, "Up")
        self.assertEqual(self.app.wait(timeout=60), 0)

    def menu(self, x):
        """The menu the host draws from the icon's exported one: right under the panel, near the icon."""
        for window in self.desktop.windows():
            _, name, wx, wy, w, h = window
            if name != "Ledgerly" and 20 <= wy <= 40 and w >= 50 and h >= 40 and wx - 200 <= x <= wx + w + 200 \
                    and self.desktop.is_viewable(window[0]):
                return window
        return None

    def choose_from_menu(self, x, y, key):
        self.desktop.click(x, y, button=3)
        wait_for(lambda: self.menu(x), what="the icon's menu")
        self.desktop.run(["xdotool", "key", key, "Return"])
        wait_for(lambda: self.menu(x) is None, what="the menu to close")


class WaylandTest(unittest.TestCase):
    """Qt's wayland platform under weston, without a tray: the panel is a window the compositor places. weston runs
    as a window on the virtual X server (its X11 backend): that gives it a seat, so keys typed there with xdotool
    reach Ledgerly through the compositor as a user's would."""

    backend = ["--backend=x11-backend.so", "--use-pixman"]

    def setUp(self):
        if Application is None:
            raise unittest.SkipTest(f"AT-SPI for Python is missing ({IMPORT_ERROR}); run scripts/bootstrap")
        self.desktop = Desktop(tray=None)
        self.addCleanup(self.desktop.close)
        self.x11 = dict(self.desktop.env)
        env = self.desktop.env
        env.pop("DISPLAY", None)
        env.update(QT_QPA_PLATFORM="wayland", WAYLAND_DISPLAY="ledgerly-e2e", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        socket = os.path.join(env["XDG_RUNTIME_DIR"], env["WAYLAND_DISPLAY"])
        self.desktop.start(["weston", *self.backend, f"--socket={env['WAYLAND_DISPLAY']}", "--width=1200",
                            "--height=760", "--idle-time=0"], env={**self.x11, "XDG_RUNTIME_DIR": env["XDG_RUNTIME_DIR"]})
        wait_for(lambda: os.path.exists(socket), timeout=30, what="weston's socket")
        self.store = os.path.join(env["XDG_DATA_HOME"], "Ledgerly", "Ledgerly.sqlite")
        self.before_launch()
        self.app = self.desktop.start([LEDGERLY])
        self.addCleanup(self.stop_app)
        self.ui = Application(self.app.pid)

    def before_launch(self):
        pass

    def stop_app(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()

    def keys(self, *arguments):
        """Types on weston's window, which passes the keys to the Wayland client it has given the keyboard."""
        def weston_window():
            tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.x11, capture_output=True, text=True).stdout
            return [line.split()[0] for line in tree.splitlines() if '"Weston Compositor' in line]

        weston = wait_for(weston_window, what="weston's window")[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", weston], env=self.x11, capture_output=True, timeout=30)
        subprocess.run(["xdotool", *arguments], env=self.x11, check=True, timeout=30)

    def enter_text(self, field, text):
        # The new field has the keyboard, its text selected: typing replaces it.
        self.keys("type", "--delay", "20", text)

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(SHOTS, name)], env=self.x11, timeout=30)

    def test_window_takes_text_and_keeps_it(self):
        wait_for(self.ui.root, timeout=60, what="Ledgerly in the accessibility tree")
        finished = self.desktop.run([LEDGERLY], timeout=60)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        add = wait_for(lambda: self.ui.find(name="Add entry", predicate=lambda node: node.enabled()),
                       what="the panel, opened by the second launch")
        self.assertTrue(add.do())
        field = wait_for(lambda: self.ui.find(name="Entry 1", role="text"), what="the new entry")
        self.enter_text(field, "Written on Wayland")
        wait_for(lambda: field.text() == "Written on Wayland", what="the text in the field")
        self.screenshot("wayland-window.png")

        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=60), 0)
        self.assertEqual(saved_texts(self.store), ["Written on Wayland"])


class WaylandHeadlessTest(WaylandTest):
    """weston's headless backend, as on a server or in a container: no seat at all, so the text goes in through
    AT-SPI. Nothing may depend on a keyboard, a pointer or a screen position being there."""

    backend = ["--backend=headless-backend.so"]

    def enter_text(self, field, text):
        self.assertTrue(field.set_text(text))


class WaylandTrayTest(WaylandTest):
    """The same with a StatusNotifierItem host: the panel is the popover, opened from the icon, and it closes on
    Escape and when another window takes the keyboard, as on X11."""

    def before_launch(self):
        from sni_watcher import StatusNotifierWatcher
        self.watcher = StatusNotifierWatcher()
        self.addCleanup(self.watcher.close)

    def open_popover(self, item):
        # A host that reports no position, and a cursor Wayland does not tell: the popover still opens.
        self.watcher.activate(item)
        return wait_for(lambda: self.ui.find(name="Add entry"), what="the popover from the icon")

    def closed(self):
        return self.ui.find(name="Add entry") is None

    def test_popover_opens_from_the_icon(self):
        item = wait_for(lambda: self.watcher.items, timeout=60, what="the icon registered with the host")[-1]
        # Pixmaps at the sizes panels use at 1x and 2x, and no theme icon name a host would look up in vain.
        name, sizes = self.watcher.icon(item)
        self.assertEqual(name, "")
        for size in (16, 22, 24, 32, 44, 48, 64):
            self.assertIn((size, size), sizes)
        add = self.open_popover(item)
        popover = add
        while popover.parent() is not None and popover.parent().role != "application":
            popover = popover.parent()
        self.assertEqual(popover.extents()[2:], (600, 500))
        self.assertIsNone(self.ui.find(predicate=lambda node: node.name.startswith("No system tray")))
        # A second click closes it.
        self.watcher.activate(item)
        wait_for(self.closed, what="the popover to close from the icon")

        # It takes the keyboard when it opens, and Escape closes it.
        self.assertTrue(self.open_popover(item).do())
        field = wait_for(lambda: self.ui.find(name="Entry 1", role="text"), what="the new entry")
        self.keys("type", "--delay", "20", "Typed in the popover")
        wait_for(lambda: field.text() == "Typed in the popover", what="the typed text in the popover")
        self.screenshot("wayland-popover.png")
        self.keys("key", "Escape")
        wait_for(self.closed, what="Escape to close the popover")

        # Another window taking the keyboard closes it too.
        self.open_popover(item)
        other = self.desktop.start(["weston-flower"])
        self.addCleanup(other.kill)
        wait_for(self.closed, what="the popover to close when another window is activated")

        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=60), 0)
        self.assertEqual(saved_texts(self.store), ["Typed in the popover"])


if __name__ == "__main__":
    unittest.main()
