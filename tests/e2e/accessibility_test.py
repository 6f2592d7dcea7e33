"""Ledgerly as a screen reader or a dictation tool drives it: only through the accessibility interface (AT-SPI),
with its actions and editable text instead of the mouse, on a virtual desktop with a tray host. One start of
Ledgerly serves every step; the steps run in the order of their names, and the last one quits and reads the
entry store. Run inside tests/platform/with-keyring.sh (a private session bus with a keyring).
"""

import json
import os
import sqlite3
import sys
import unittest

from panel_session import Atspi, PanelSession

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)

# Roles of what a user acts on; every one of them needs a name of its own.
CONTROL_ROLES = {"push button", "page tab", "text", "password text", "radio button", "check box", "toggle button",
                 "combo box"}
DICTATED = "Dictated through the accessibility bus"


class AccessibilityTest(PanelSession):
    binary = LEDGERLY
    shot_prefix = "accessibility"

    @classmethod
    def prepare(cls, desktop):
        cls.store = os.path.join(desktop.env["XDG_DATA_HOME"], "Ledgerly", "Ledgerly.sqlite")

    def fields(self):
        nodes = self.ui.find_all(role="text", predicate=lambda node: node.name.startswith("Entry "))
        return sorted(nodes, key=lambda node: node.extents()[1])

    def shown_controls(self):
        return [node for node in self.ui.find_all(predicate=lambda node: node.role in CONTROL_ROLES)]

    def assert_names_tell_controls_apart(self, screen):
        names = [node.name for node in self.shown_controls()]
        self.assertTrue(names, screen)
        self.assertNotIn("", names, f"{screen}: a control without a name")
        repeated = sorted({name for name in names if names.count(name) > 1})
        self.assertEqual(repeated, [], f"{screen}: controls that share a name")

    def clipboard(self):
        return self.desktop.run(["xclip", "-selection", "clipboard", "-o"]).stdout

    # ---- the steps --------------------------------------------------------------------------------------------

    def test_1_tabs_are_page_tabs_that_switch_the_page(self):
        status = self.control("Status", role="page tab")
        integrations = self.control("Integrations", role="page tab")
        self.assertEqual(status.parent().role, "page tab list")
        self.assertTrue(status.has_state(Atspi.StateType.SELECTED))
        self.assertFalse(integrations.has_state(Atspi.StateType.SELECTED))

        self.act("Integrations", role="page tab")
        self.control("Upcoming", role="label")  # no service has a client here (Slack takes a token instead)
        self.wait(lambda: self.ui.find(name="Choose day") is None, what="the day view to go")
        self.assertTrue(self.control("Integrations", role="page tab").has_state(Atspi.StateType.SELECTED))
        self.assertFalse(self.control("Status", role="page tab").has_state(Atspi.StateType.SELECTED))
        self.assert_names_tell_controls_apart("integrations")

        self.act("Status", role="page tab")
        self.control("Choose day")
        self.assertTrue(self.control("Status", role="page tab").has_state(Atspi.StateType.SELECTED))
        self.assertFalse(self.control("Integrations", role="page tab").has_state(Atspi.StateType.SELECTED))

    def test_2_text_set_through_editable_text_reaches_the_entry(self):
        self.act("Add entry")
        field = self.wait(lambda: self.ui.find(name="Entry 1", role="text"), what="the new entry")
        self.assertEqual(field.text(), "New task")
        self.wait(lambda: field.has_state(Atspi.StateType.FOCUSED), what="the new entry to take the focus")

        self.assertTrue(field.set_text("Dictated"))
        self.assertTrue(field.insert_text(len("Dictated"), " through the bus"))
        self.assertTrue(field.delete_text(len("Dictated through the "), len("Dictated through the bus")))
        self.assertTrue(field.insert_text(len("Dictated through the "), "accessibility bus"))
        self.wait(lambda: field.text() == DICTATED, what="the dictated text in the field")
        self.control(f"Move \u201c{DICTATED}\u201d to bin")

        # The entry itself has it: the copied day says so.
        self.act("Copy day")
        self.wait(lambda: self.clipboard() == f"Today:\n- {DICTATED}", what="the dictated text on the clipboard")
        self.screenshot("day")

    def test_3_no_two_controls_share_a_name(self):
        self.act("Add entry")
        self.wait(lambda: len(self.fields()) == 2, what="a second entry")
        self.act("Add entry")
        self.wait(lambda: len(self.fields()) == 3, what="a third entry")
        # Two rows read "New task": their places tell them apart.
        self.control("Move \u201cNew task\u201d (entry 2) to bin")
        self.control("Move \u201cNew task\u201d (entry 3) to bin")
        self.assert_names_tell_controls_apart("day")

        self.act("Move \u201cNew task\u201d (entry 3) to bin")
        self.wait(lambda: len(self.fields()) == 2, what="the entry to go to the bin")
        self.act("Show bin")
        self.control("Delete \u201cNew task\u201d for ever")
        self.control("Restore \u201cNew task\u201d")
        self.assert_names_tell_controls_apart("bin")
        self.screenshot("bin")
        self.act("Delete \u201cNew task\u201d for ever")
        # Screen readers hear what happened, and the way back is a button of its own. The notice shows for six
        # seconds: both are looked for in one walk of the tree, which takes seconds of its own on a busy machine.
        wanted = {("Entry deleted \u2014 Undo", "notification"), ("Undo", "push button")}
        self.wait(lambda: {(node.name, node.role) for node in
                           self.ui.find_all(predicate=lambda node: (node.name, node.role) in wanted)} == wanted,
                  what="the notice and its Undo button")
        self.control("Choose day")

        self.act("Settings")
        self.control("Quit Ledgerly")
        self.control("Body Text: Plum (#3C122C)", role="radio button")
        self.control("Reset colours", role="push button")
        self.assert_names_tell_controls_apart("settings")
        self.screenshot("settings")
        self.act("Back")
        self.control("Choose day")

    def test_4_tab_reaches_every_control_in_reading_order(self):
        def reading_order(node):
            x, y, w, h = node.extents()
            return (y + h // 2) // 12, x  # controls centred within a few pixels share a line

        def focused():
            node = self.ui.find(predicate=lambda n: n.role in CONTROL_ROLES and n.has_state(Atspi.StateType.FOCUSED))
            return node.name if node else None

        # The undo bar of the last step lives a few seconds, less than the walk takes: it goes first.
        self.wait(lambda: self.ui.find(name="Undo", role="push button") is None, what="the undo bar to leave")
        for screen in ("day", "settings"):
            if screen == "settings":
                self.act("Settings")
                self.control("Quit Ledgerly")
            controls = [node for node in self.shown_controls() if node.enabled()]
            # Colour rows are one stop each, on their current colour; the arrows move within them.
            controls = [node for node in controls
                        if node.role != "radio button" or node.has_state(Atspi.StateType.CHECKED)]
            expected = [node.name for node in sorted(controls, key=reading_order)]
            walked = []
            for _ in range(2 * len(expected) + 2):
                self.desktop.run(["xdotool", "key", "Tab"])
                name = self.wait(focused, what="a control with the keyboard focus")
                if walked and name == walked[0] and len(walked) >= len(expected):
                    break
                walked.append(name)
            start = walked.index(expected[0]) if expected[0] in walked else 0
            self.assertEqual(walked[start:] + walked[:start], expected, screen)
        self.screenshot("settings-keyboard")
        self.act("Back")
        self.control("Choose day")

    def test_5_a_new_row_in_a_long_list_is_focused_and_in_sight(self):
        for count in range(len(self.fields()) + 1, 31):
            self.act("Add entry")
            self.wait(lambda: self.ui.find(name=f"Entry {count}", role="text"), what=f"entry {count}")
        newest = self.wait(lambda: self.ui.find(name="Entry 30", role="text"), what="the thirtieth entry")
        self.wait(lambda: newest.has_state(Atspi.StateType.FOCUSED), what="the new entry to take the focus")

        pane = self.control("Entries")

        def inside(node):
            x, y, w, h = node.extents()
            px, py, pw, ph = pane.extents()
            return px <= x and py <= y and x + w <= px + pw and y + h <= py + ph

        self.wait(lambda: inside(newest), what="the new entry inside the list's viewport")
        self.assertTrue(inside(self.control("Add entry")), "the add button stays in sight under the new row")
        self.assertFalse(inside(self.control("Entry 1", role="text")), "thirty entries do not fit: nothing scrolled")
        self.assert_names_tell_controls_apart("long list")
        self.screenshot("long-list")

    def test_6_escape_closes_the_overlay_then_the_panel(self):
        self.act("Settings")
        self.control("Quit Ledgerly")
        self.desktop.run(["xdotool", "key", "Escape"])
        self.control("Choose day")
        self.assertIsNone(self.ui.find(name="Quit Ledgerly"))
        self.desktop.run(["xdotool", "key", "Escape"])
        self.wait(lambda: self.ui.find(name="Choose day") is None, what="the panel to close")
        _, _, x, y, w, h = self.tray_icon()
        self.desktop.click(x + w // 2, y + h // 2)
        self.control("Choose day")

    def test_7_days_step_by_action_and_by_keys(self):
        title = self.control("Choose day")
        self.assertEqual(title.description, "Today")
        self.assertFalse(self.control("Next day").enabled())
        self.assertFalse(self.control("Today", role="push button").enabled())

        self.act("Previous day")
        self.wait(lambda: self.control("Choose day").description == "Yesterday", what="yesterday shown")
        self.act("Previous day")
        self.wait(lambda: self.control("Choose day").description not in ("Today", "Yesterday"),
                  what="the day before yesterday shown")
        self.act("Next day")
        self.wait(lambda: self.control("Choose day").description == "Yesterday", what="yesterday again")
        self.screenshot("day-steps")
        self.act("Today", role="push button")
        self.wait(lambda: self.control("Choose day").description == "Today", what="today again")

        self.desktop.run(["xdotool", "key", "alt+Left"])
        self.wait(lambda: self.control("Choose day").description == "Yesterday", what="Alt+Left to yesterday")
        self.desktop.run(["xdotool", "key", "alt+Home"])
        self.wait(lambda: self.control("Choose day").description == "Today", what="Alt+Home to today")

    def test_8_a_service_without_a_client_is_set_up_through_its_form(self):
        self.act("Integrations", role="page tab")
        self.control("Not set up: needs a client ID and secret of its own.", role="label")
        self.act("Set up GitHub", role="push button")
        # The form's fields, found and filled as a dictation tool does; the secret is never read back in clear.
        self.wait(lambda: self.ui.find(name="GitHub Client ID"), what="the client ID field").set_text("e2e-client")
        secret = self.wait(lambda: self.ui.find(name="GitHub Client secret"), what="the secret field")
        self.assertEqual(secret.role, "password text")
        self.assertTrue(secret.set_text("e2e-secret"))
        self.assertNotIn("e2e-secret", secret.text())
        self.assert_names_tell_controls_apart("set-up form")
        self.screenshot("setup-form")

        self.act("Save the GitHub client", role="push button")
        self.control("Connect GitHub")
        self.assertIsNone(self.ui.find(name="Set up GitHub"))
        self.control("Set up Google Calendar", role="push button")  # the other one still waits
        info = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "Ledgerly", "info.json")
        self.assertEqual(os.stat(info).st_mode & 0o777, 0o600)
        with open(info, encoding="utf-8") as file:
            values = json.load(file)
        # The secret went to the keyring: the file holds the ID alone, and no byte of the secret.
        self.assertEqual(values, {"GitHub Client ID": "e2e-client"})
        with open(info, "rb") as file:
            self.assertNotIn(b"e2e-secret", file.read())
        self.screenshot("setup-saved")
        self.act("Status", role="page tab")
        self.control("Choose day")

    def test_9_quit_keeps_what_was_dictated(self):
        self.act("Settings")
        self.act("Quit Ledgerly")
        self.assertEqual(self.app.wait(timeout=60), 0)
        with sqlite3.connect(f"file:{self.store}?mode=ro", uri=True) as db:
            texts = [row[0] for row in db.execute("SELECT text FROM task ORDER BY date, pk")]
        self.assertEqual(texts[0], DICTATED)
        self.assertEqual(len(texts), 30)


if __name__ == "__main__":
    unittest.main()
