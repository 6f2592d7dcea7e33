"""A day's work survives a crash: the real binary on a virtual desktop with a tray host, the panel opened with
the mouse, a note typed the moment it opens, and the process killed (SIGKILL, as a crash or a power cut ends it)
a second and a half later. The note must be in the entry store, and there again when Ledgerly starts anew.
Run inside tests/platform/with-keyring.sh (a private session bus with a keyring).
"""

import os
import signal
import sqlite3
import sys
import time
import unittest

from desktop import Desktop, wait_for

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
SHOTS = os.environ.get("LEDGERLY_SCREENSHOTS")
NOTE = "Typed just before the crash"

# The accessibility bus is found through the session bus, not through a display this test does not own.
os.environ.pop("DISPLAY", None)

try:
    from accessible import Application, Atspi
except ImportError as missing:  # python3-gi and gir1.2-atspi-2.0 come with scripts/bootstrap
    Application = None
    IMPORT_ERROR = str(missing)


class AutosaveTest(unittest.TestCase):
    def setUp(self):
        if Application is None:
            raise unittest.SkipTest(f"AT-SPI for Python is missing ({IMPORT_ERROR}); run scripts/bootstrap")
        self.desktop = Desktop(accessibility=True)
        self.app = None

    def tearDown(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.desktop.close()

    def launch(self):
        """Starts Ledgerly and opens its panel from the tray icon."""
        self.app = self.desktop.start([LEDGERLY])
        self.ui = Application(self.app.pid)
        wait_for(self.ui.root, timeout=60, what="Ledgerly in the accessibility tree")
        self.desktop.click_tray_icon()
        wait_for(lambda: self.ui.find(name="Settings"), what="the popover")

    def focused(self):
        return self.ui.find(predicate=lambda node: node.has_state(Atspi.StateType.FOCUSED))

    def entry_texts(self):
        fields = self.ui.find_all(role="text", predicate=lambda node: node.name.startswith("Entry "))
        return [node.text() for node in sorted(fields, key=lambda node: node.extents()[1])]

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.desktop.screenshot(os.path.join(SHOTS, f"autosave-{name}.png"))

    def stored_texts(self):
        # Not read-only: after a kill the write-ahead log is still to be read, which needs its index file.
        with sqlite3.connect(self.desktop.entry_store) as db:
            return [row[0] for row in db.execute("SELECT text FROM task ORDER BY day, date, pk")]

    def test_a_note_typed_as_the_panel_opens_survives_a_kill(self):
        self.launch()
        # The empty day's add control has the focus, not the settings gears: typing lands in an entry.
        focused = wait_for(self.focused, what="a focused control")
        self.assertEqual(focused.name, "Add entry", focused)
        self.screenshot("opened")
        self.desktop.run(["xdotool", "type", "--delay", "25", NOTE])
        wait_for(lambda: self.entry_texts() == [NOTE], what="the note in an entry")
        self.assertEqual(self.focused().name, "Entry 1")

        time.sleep(1.5)
        self.app.send_signal(signal.SIGKILL)
        self.app.wait()
        self.assertEqual(self.stored_texts(), [NOTE])

        self.launch()
        wait_for(lambda: self.entry_texts() == [NOTE], what="the note after the restart")
        self.screenshot("restarted")


if __name__ == "__main__":
    unittest.main()
