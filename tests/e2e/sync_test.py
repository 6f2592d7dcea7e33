"""One journal on two machines: two Ledgerly instances, each with a home of its own, on desktops of their own,
syncing through one folder that two real Syncthing instances share on 127.0.0.1. The sync folder and the
passphrase are set in each one's settings the way a user sets them (through AT-SPI); an entry added on one
appears in the other's panel.

Run inside tests/platform/with-keyring.sh (a private session bus with a keyring, which keeps the passphrase).
Exits 77 (skipped) when syncthing is missing, except under CI (CI set), where that is a failure.
"""

import os
import shutil
import sys
import unittest

from desktop import Desktop, wait_for
from syncthing_pair import SyncthingPair

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
SHOTS = os.environ.get("LEDGERLY_SCREENSHOTS")
SYNCTHING = shutil.which("syncthing")
PASSPHRASE = "a passphrase both machines know"
NOTE = "Written on the laptop, read on the desktop"

# The accessibility bus is found through the session bus, not through a display this test does not own.
os.environ.pop("DISPLAY", None)

try:
    from accessible import Application
except ImportError as missing:  # python3-gi and gir1.2-atspi-2.0 come with scripts/bootstrap
    Application = None
    IMPORT_ERROR = str(missing)


class Machine:
    """A desktop with Ledgerly running in it, its panel open."""

    def __init__(self, name):
        self.name = name
        self.desktop = Desktop(accessibility=True)
        self.app = self.desktop.start([LEDGERLY])
        self.ui = Application(self.app.pid)
        wait_for(self.ui.root, timeout=60, what=f"Ledgerly of the {name} in the accessibility tree")
        self.desktop.click_tray_icon()
        wait_for(lambda: self.ui.find(name="Settings"), what=f"the {name}'s popover")

    def control(self, name, timeout=20):
        return wait_for(lambda: self.ui.find(name=name, predicate=lambda node: node.enabled()), timeout=timeout,
                        what=f"{name!r} on the {self.name}")

    def act(self, name):
        """Runs the control's action, as a screen reader's "activate" does."""
        if not self.control(name).do():
            raise AssertionError(f"{name!r} on the {self.name} did not act")

    def entry_texts(self):
        fields = self.ui.find_all(role="text", predicate=lambda node: node.name.startswith("Entry "))
        return [node.text() for node in sorted(fields, key=lambda node: node.extents()[1])]

    def screenshot(self, step):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.desktop.screenshot(os.path.join(SHOTS, f"sync-{self.name}-{step}.png"))

    def close(self):
        if self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        self.desktop.close()


class SyncTest(unittest.TestCase):
    def setUp(self):
        if Application is None:
            raise unittest.SkipTest(f"AT-SPI for Python is missing ({IMPORT_ERROR}); run scripts/bootstrap")
        if not SYNCTHING:
            raise AssertionError("syncthing is missing; run scripts/bootstrap --test")
        self.pair = SyncthingPair()
        self.pair.__enter__()
        self.addCleanup(self.pair.close)
        self.machines = []
        for name in ("laptop", "desktop"):
            self.machines.append(Machine(name))
            self.addCleanup(self.machines[-1].close)

    def turn_on_sync(self, machine, folder):
        machine.act("Settings")
        machine.control("Sync folder").set_text(folder)
        machine.control("Sync passphrase").set_text(PASSPHRASE)
        machine.act("Turn on sync")
        machine.control("Turn off sync")
        # The status under the button: the key is made from the passphrase, the first sync done.
        wait_for(lambda: machine.ui.find(predicate=lambda node: node.name.startswith("Last synced")), timeout=60,
                 what=f"the first sync of the {machine.name}")
        machine.screenshot("settings")
        machine.act("Back")
        machine.control("Choose day")

    def test_an_entry_added_on_one_machine_appears_on_the_other(self):
        laptop, desktop = self.machines
        for machine, folder in zip(self.machines, self.pair.folders):
            self.turn_on_sync(machine, folder)

        laptop.act("Add entry")
        field = wait_for(lambda: laptop.ui.find(name="Entry 1", role="text"), what="the laptop's new entry")
        self.assertTrue(field.set_text(NOTE))
        wait_for(lambda: laptop.entry_texts() == [NOTE], what="the note on the laptop")
        laptop.screenshot("added")

        try:
            wait_for(lambda: desktop.entry_texts() == [NOTE], timeout=120, what="the note on the desktop")
        except AssertionError:
            desktop.screenshot("failure")
            laptop.screenshot("failure")
            raise
        desktop.screenshot("arrived")
        # Through the folder, as sealed files: the note's words are in no file there.
        for folder in self.pair.folders:
            for root, _, files in os.walk(folder):
                for name in files:
                    with open(os.path.join(root, name), "rb") as file:
                        self.assertNotIn(NOTE.encode(), file.read(), os.path.join(root, name))


if __name__ == "__main__":
    if not SYNCTHING and not os.environ.get("CI"):
        print("skipped: syncthing is missing; run scripts/bootstrap --test")
        sys.exit(77)
    unittest.main()
