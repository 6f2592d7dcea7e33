"""One start of Ledgerly on a virtual desktop with a tray host, its panel opened from the tray icon, driven only
through the accessibility interface (AT-SPI) as a screen reader or a dictation tool drives it. Test classes
derive from PanelSession, name the binary and the prefix of their screenshots, and may prepare the desktop
(files, environment) before Ledgerly starts.
"""

import os
import sys
import unittest

from desktop import Desktop, wait_for

SHOTS = os.environ.get("LEDGERLY_SCREENSHOTS")

# The accessibility bus is found through the session bus, not through a display this test does not own.
os.environ.pop("DISPLAY", None)

try:
    from accessible import Application, Atspi
except ImportError as missing:  # python3-gi and gir1.2-atspi-2.0 come with scripts/bootstrap
    Application = None
    Atspi = None
    IMPORT_ERROR = str(missing)


class PanelSession(unittest.TestCase):
    binary = None
    shot_prefix = "panel"
    desktop = None
    app = None
    ui = None

    @classmethod
    def prepare(cls, desktop):
        """Called before Ledgerly starts, with its desktop (home, environment)."""

    @classmethod
    def setUpClass(cls):
        if Application is None:
            raise unittest.SkipTest(f"AT-SPI for Python is missing ({IMPORT_ERROR}); run scripts/bootstrap")
        cls.desktop = Desktop()
        cls.desktop.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        cls.prepare(cls.desktop)
        cls.app = cls.desktop.start([cls.binary])
        cls.ui = Application(cls.app.pid)
        wait_for(cls.tray_icon, timeout=60, what="the tray icon")
        wait_for(cls.ui.root, timeout=60, what="Ledgerly in the accessibility tree")
        _, _, x, y, w, h = cls.tray_icon()
        cls.desktop.click(x + w // 2, y + h // 2)
        wait_for(lambda: cls.ui.find(name="Settings"), what="the popover")

    @classmethod
    def tearDownClass(cls):
        if cls.app and cls.app.poll() is None:
            cls.app.kill()
            cls.app.wait()
        if cls.desktop:
            cls.desktop.close()

    @classmethod
    def tray_icon(cls):
        icons = [w for w in cls.desktop.windows() if w[1] == "Ledgerly" and 1 < w[4] <= 32 and w[5] <= 32]
        return icons[0] if icons else None

    def wait(self, predicate, timeout=20.0, what="condition"):
        try:
            return wait_for(predicate, timeout=timeout, what=what)
        except AssertionError:
            self.screenshot("failure")
            print(self.ui.dump(), file=sys.stderr)
            raise

    def control(self, name, role=None):
        return self.wait(lambda: self.ui.find(name=name, role=role), what=f"{name!r} on the screen")

    def act(self, name, role=None):
        """Runs the control's action, as a screen reader's "activate" or a dictated "press ..." does."""
        node = self.wait(lambda: self.ui.find(name=name, role=role, predicate=lambda n: n.enabled()),
                         what=f"{name!r} enabled")
        self.assertTrue(node.do(), name)
        return node

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.desktop.screenshot(os.path.join(SHOTS, f"{self.shot_prefix}-{name}.png"))
