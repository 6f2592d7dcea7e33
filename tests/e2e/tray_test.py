"""The tray icon and the popover on a real X server with a tray host, worked with the mouse as a user would."""

import os
import signal
import sqlite3
import stat
import sys
import time
import unittest

from desktop import Desktop, wait_for

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
SHOTS = os.environ.get("LEDGERLY_SCREENSHOTS")


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.app = self.desktop.start([LEDGERLY])
        self.store = os.path.join(self.desktop.env["XDG_DATA_HOME"], "Ledgerly", "Ledgerly.sqlite")

    def tray_icon(self):
        icons = [w for w in self.desktop.windows() if w[1] == "Ledgerly" and w[4] <= 32 and w[5] <= 32 and w[4] > 1]
        return icons[0] if icons else None

    def popover(self):
        for window in self.desktop.windows():
            if window[1] == "Ledgerly" and (window[4], window[5]) == (600, 500) and self.desktop.is_viewable(window[0]):
                return window
        return None

    def assert_out_of_taskbars(self, window_id):
        # Taskbars, pagers and the Alt+Tab lists that follow them leave the popover out.
        state = self.desktop.run(["xprop", "-id", window_id, "_NET_WM_STATE"]).stdout
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertIn("_NET_WM_STATE_SKIP_PAGER", state)

    def click_icon(self):
        _, _, x, y, w, h = self.tray_icon()
        self.desktop.click(x + w // 2, y + h // 2)

    def saved_texts(self):
        with sqlite3.connect(f"file:{self.store}?mode=ro", uri=True) as db:
            return [row[0] for row in db.execute("SELECT text FROM task ORDER BY pk")]

    def ledgerly(self, *arguments):
        return self.desktop.run([LEDGERLY, *arguments], timeout=60)

    def test_icon_popover_and_urls(self):
        icon = wait_for(self.tray_icon, timeout=30, what="the tray icon")
        _, _, icon_x, icon_y, icon_w, icon_h = icon

        # A click on the icon opens the popover right under it, inside the screen.
        self.click_icon()
        popover = wait_for(self.popover, what="the popover")
        _, _, x, y, w, h = popover
        self.assertLessEqual(abs(y - (icon_y + icon_h)), 2, popover)
        self.assertTrue(x <= icon_x + icon_w // 2 <= x + w, popover)
        self.assertLessEqual(x + w, 1280)
        self.assert_out_of_taskbars(popover[0])
        if SHOTS:
            self.desktop.screenshot(os.path.join(SHOTS, "tray-popover.png"))

        # The empty day's picture adds an entry; a click elsewhere closes the popover and saves it.
        self.desktop.click(x + w // 2, y + h // 2 + 40)
        # No outward sign of the new entry without the accessibility tree (the journey test reads it there).
        time.sleep(0.5)
        self.desktop.click(200, 600)
        wait_for(lambda: self.popover() is None, what="the popover to close")
        wait_for(lambda: self.saved_texts() == ["New task"], what="the new entry in the store")

        # A second click opens it again, still out of taskbars (the window manager forgets states on closing).
        self.click_icon()
        self.assert_out_of_taskbars(wait_for(self.popover, what="the popover again")[0])
        self.click_icon()
        wait_for(lambda: self.popover() is None, what="the popover to close again")

        # Another scheme's case, and a sign-in link no sign-in waits for (any web page may open one), change
        # nothing; another scheme is no argument of Ledgerly's at all; another link of our own opens the popover.
        for url, status in (("LEDGERLY://oauth2/GitHub", 0), ("https://example.invalid/", 2),
                            ("ledgerly://oauth2/GitHub?code=x&state=y", 0)):
            finished = self.ledgerly(url)
            self.assertEqual(finished.returncode, status, finished.stderr)
            # The running one took the URL before this returned; a popover it opened would map within this.
            time.sleep(0.5)
            self.assertIsNone(self.popover(), url)
        finished = self.ledgerly("ledgerly://open")
        self.assertEqual(finished.returncode, 0, finished.stderr)
        wait_for(self.popover, what="the popover opened by a link")
        self.assertIsNone(self.app.poll(), "the first Ledgerly must keep running")

        # Only this user may talk to the running Ledgerly.
        socket = os.path.join(self.desktop.env["XDG_RUNTIME_DIR"], f"ledgerly-{os.getuid()}.socket")
        mode = os.stat(socket).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(mode & 0o077, 0, oct(mode))

        # A logout's SIGTERM quits cleanly.
        self.app.send_signal(signal.SIGTERM)
        self.assertEqual(self.app.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
