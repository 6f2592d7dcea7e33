"""Slack connected with a pasted token and "Send day" driven as a screen reader drives it: only through AT-SPI
(actions, editable text, selection), against a fake Slack on 127.0.0.1. The steps run in the order of their
names on one start of Ledgerly. Run inside tests/platform/with-keyring.sh (the token goes to that keyring).
"""

import json
import os
import sys
import unittest

from panel_session import PanelSession
from services import FakeSlack

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
TOKEN = "xoxp-e2e-user-token"
ENTRY = "Fixed <!here> the login & more"


class SendDayTest(PanelSession):
    binary = LEDGERLY
    shot_prefix = "send-day"
    slack = None

    @classmethod
    def prepare(cls, desktop):
        cls.slack = FakeSlack(TOKEN, [{"id": "C0BACK", "name": "backend", "is_archived": False},
                                      {"id": "C0OLD", "name": "old-news", "is_archived": True},
                                      {"id": "C0STAND", "name": "standup", "is_archived": False}])
        info = os.path.join(desktop.home, "info.json")
        with open(info, "w", encoding="utf-8") as out:
            json.dump({"Slack API URL": cls.slack.api}, out)
        desktop.env["LEDGERLY_INFO"] = info

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if cls.slack:
            cls.slack.close()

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
