"""Slack connected with a pasted token and "Send day" driven as a screen reader drives it: only through AT-SPI
(actions, editable text, selection), against a fake Slack on 127.0.0.1. The steps run in the order of their
names on one start of Ledgerly. Run inside tests/platform/with-keyring.sh (the token goes to that keyring).
"""

import json
import os
import sys
import unittest

from desktop import Desktop, wait_for
from services import FakeSlack

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
SHOTS = os.environ.get("LEDGERLY_SCREENSHOTS")
TOKEN = "xoxp-e2e-user-token"
ENTRY = "Fixed <!here> the login & more"

os.environ.pop("DISPLAY", None)

try:
    from accessible import Application, Atspi
except ImportError as missing:
    Application = None
    IMPORT_ERROR = str(missing)


class SendDayTest(unittest.TestCase):
    desktop = None
    app = None
    slack = None

    @classmethod
    def setUpClass(cls):
        if Application is None:
            raise unittest.SkipTest(f"AT-SPI for Python is missing ({IMPORT_ERROR}); run scripts/bootstrap")
        cls.slack = FakeSlack(TOKEN, [{"id": "C0BACK", "name": "backend", "is_archived": False},
                                      {"id": "C0OLD", "name": "old-news", "is_archived": True},
                                      {"id": "C0STAND", "name": "standup", "is_archived": False}])
        cls.desktop = Desktop(accessibility=True)
        info = os.path.join(cls.desktop.home, "info.json")
        with open(info, "w", encoding="utf-8") as out:
            json.dump({"Slack API URL": cls.slack.api}, out)
        cls.desktop.env["LEDGERLY_INFO"] = info
        cls.app = cls.desktop.start([LEDGERLY])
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
        if cls.slack:
            cls.slack.close()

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
        node = self.wait(lambda: self.ui.find(name=name, role=role, predicate=lambda n: n.enabled()),
                         what=f"{name!r} enabled")
        self.assertTrue(node.do(), name)
        return node

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.desktop.screenshot(os.path.join(SHOTS, f"send-day-{name}.png"))

    def test_1_slack_takes_a_pasted_token(self):
        self.act("Integrations", role="page tab")
        self.act("Connect Slack")
        field = self.control("Slack user token", role="password text")
        self.assertTrue(field.set_text(TOKEN))
        self.screenshot("token-field")
        self.act("Connect Slack with this token")
        self.control("Edit Slack rules")
        self.assertIsNone(self.ui.find(name="Slack user token"))
        self.control("Connected to Slack as me in Ledgerly E2E.")
        self.act("Dismiss")
        self.wait(lambda: self.ui.find(name="Dismiss") is None, what="the alert to go")

    def test_2_the_preview_is_what_is_sent_once(self):
        self.act("Status", role="page tab")
        self.act("Add entry")
        field = self.wait(lambda: self.ui.find(name="Entry 1", role="text"), what="the new entry")
        self.assertTrue(field.set_text(ENTRY))
        self.act("Send day")
        # The picker is named by its choice, as Qt's combo boxes are; it starts with the first channel by name.
        self.wait(lambda: self.ui.find(role="combo box", predicate=lambda n: n.name == "#backend"),
                  what="the channels")
        # The picker's list: channels that take messages, the archived one left out.
        items = [node.name for node in self.ui.find_all(role="list item", showing=False)
                 if node.name.startswith("#")]
        self.assertEqual(items, ["#backend", "#standup"])
        preview = self.control("Message preview").text()
        self.assertIn("• Fixed &lt;!here&gt; the login &amp; more", preview)
        self.assertEqual(self.slack.posted, [])
        self.screenshot("preview")
        self.assertEqual(self.ui.find(role="combo box").name, "#backend")

        self.act("Send")
        self.control("Sent to #backend")
        self.assertEqual(self.slack.posted, [("C0BACK", preview)])
        self.screenshot("sent")

    def test_3_a_refused_send_keeps_the_text(self):
        self.act("Close")
        self.slack.refuse_posts = "is_archived"
        self.act("Send day")
        # The channel sent to last is chosen again.
        self.wait(lambda: self.ui.find(role="combo box", predicate=lambda n: n.name == "#backend"),
                  what="the last channel first")
        preview = self.control("Message preview").text()
        self.act("Send")
        self.control("That Slack channel is archived: pick another.")
        self.assertEqual(self.control("Message preview").text(), preview)
        self.assertEqual(len(self.slack.posted), 1)
        self.screenshot("refused")


if __name__ == "__main__":
    unittest.main(verbosity=2)
