"""A user's whole day with Ledgerly, end to end: the real binary on a virtual desktop with a tray host, a private
session bus with an unlocked keyring, an authorization server (oidc-provider) standing in for GitHub's, GitLab's,
Atlassian's and Google's, fake GitHub, GitLab, Jira and Google Calendar APIs, and a stand-in web browser the desktop opens for sign-ins.

The test works Ledgerly only as a user can: the mouse on the tray icon and on controls that the accessibility
tree (AT-SPI) places on the screen, the keyboard, the clipboard, and the entry store once Ledgerly has quit.
Run inside tests/platform/with-keyring.sh; TZ names the time zone the day boundaries are checked in.
"""

import datetime
import json
import os
import sqlite3
import subprocess
import sys
import time
import unittest
from zoneinfo import ZoneInfo

from desktop import Desktop
from desktop import wait_for as wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
OIDC_DIR = os.path.join(HERE, "..", "oidc")
LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
SHOTS = os.environ.get("LEDGERLY_SCREENSHOTS")
ZONE = os.environ.get("TZ", "UTC")

CLIENTS = {"GitHub": "github-e2e", "GitLab": "gitlab-e2e", "Google Calendar": "google-e2e", "Jira": "jira-e2e",
           "Microsoft 365": "microsoft-e2e", "Zoom": "zoom-e2e"}
SCOPES = ["user", "repo", "read_api", "https://www.googleapis.com/auth/calendar.readonly",
          "https://www.googleapis.com/auth/userinfo.email", "read:jira-work", "read:jira-user", "Calendars.Read",
          "meeting:read:list_meetings"]
# Atlassian matches the whole callback address, port included.
JIRA_REDIRECT = "http://127.0.0.1:47613/oauth2/Jira"
# The public clients (PKCE, no secret) that come back to a path of their own on a loopback port.
PUBLIC = {"GitLab": "/oauth2/GitLab", "Microsoft 365": "/oauth2/Microsoft365", "Zoom": "/oauth2/Zoom"}
HAND_WRITTEN = ["Wrote the release notes", "Reviewed the budget"]

# The accessibility bus is found through the session bus, not through a display this test does not own.
os.environ.pop("DISPLAY", None)

try:
    from accessible import Application, Atspi
    from services import Activity, FakeServices, oidc_token_checker
except ImportError as missing:  # python3-gi and gir1.2-atspi-2.0 come with scripts/bootstrap
    Application = None
    IMPORT_ERROR = str(missing)


def oidc_client(client_id, secret, method, redirect):
    client = {"client_id": client_id, "token_endpoint_auth_method": method,
              "application_type": "native", "grant_types": ["authorization_code", "refresh_token"],
              "response_types": ["code"], "redirect_uris": [redirect]}
    if secret:
        client["client_secret"] = secret
    return client


class AuthorizationServer:
    """tests/oidc/server.mjs with one client for each service: GitHub's answers on the own scheme, Google's on
    a loopback port, GitLab's, Microsoft 365's and Zoom's (public clients: PKCE and no secret) on a loopback port and
    a path of their own, Jira's (its secret in the body) on the one loopback port and path registered."""

    def __init__(self, folder):
        extra = os.path.join(folder, "oidc-clients.json")
        with open(extra, "w", encoding="utf-8") as out:
            json.dump({"clients": [
                oidc_client(CLIENTS["GitHub"], "github-e2e-secret-41f7", "client_secret_post",
                            "ledgerly://oauth2/GitHub"),
                oidc_client(CLIENTS["Google Calendar"], "google-e2e-secret-9b3c", "client_secret_basic",
                            "http://127.0.0.1"),
                oidc_client(CLIENTS["Jira"], "jira-e2e-secret-6d2a", "client_secret_post", JIRA_REDIRECT),
            ] + [oidc_client(CLIENTS[name], None, "none", f"http://127.0.0.1{path}") for name, path in PUBLIC.items()],
                "scopes": SCOPES}, out)
        self.process = subprocess.Popen(["node", "server.mjs"], cwd=OIDC_DIR, env=dict(os.environ, OIDC_EXTRA=extra),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline().strip()
        if not line.startswith("listening "):
            self.close()
            raise AssertionError(f"the authorization server did not start: {line!r}")
        self.issuer = f"http://127.0.0.1:{line.split()[1]}"

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class JourneyTest(unittest.TestCase):
    def setUp(self):
        if Application is None:
            self.fail(f"AT-SPI for Python is missing ({IMPORT_ERROR}); run scripts/bootstrap")
        self.assertTrue(os.path.isdir(os.path.join(OIDC_DIR, "node_modules", "oidc-provider")),
                        "oidc-provider is not installed; run scripts/bootstrap")
        self.assertTrue(os.environ.get("DBUS_SESSION_BUS_ADDRESS"),
                        "needs a session bus with a keyring: run through tests/platform/with-keyring.sh")
        self.zone = ZoneInfo(ZONE)
        # The journey needs one "today" from start to end: close to midnight, wait for the new day.
        now = datetime.datetime.now(self.zone)
        midnight = datetime.datetime.combine(now.date() + datetime.timedelta(days=1), datetime.time(), self.zone)
        if (midnight - now).total_seconds() < 300:
            time.sleep((midnight - now).total_seconds() + 5)
        self.desktop = Desktop()
        self.addCleanup(self.desktop.close)
        self.oidc = AuthorizationServer(self.desktop.home)
        self.addCleanup(self.oidc.close)
        self.services = FakeServices(ZONE, oidc_token_checker(self.oidc.issuer), CLIENTS)
        self.addCleanup(self.services.close)
        self.activity = self.services.activity
        self.store = os.path.join(self.desktop.env["XDG_DATA_HOME"], "Ledgerly", "Ledgerly.sqlite")
        self.browser_log = os.path.join(self.desktop.home, "browser.log")
        self.shots = []
        self.app = None
        self.ui = None
        self.prepare_desktop()

    def tearDown(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()

    # The user's desktop: the stand-in as the web browser, Ledgerly as the handler of ledgerly: links, and the
    # information dictionary with the services' clients and the fake endpoints.
    def prepare_desktop(self):
        env = self.desktop.env
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
            env.pop(name, None)
        browser = os.path.join(HERE, "browser.py")
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(HERE, "..", "..", "packaging", "ledgerly.desktop"), encoding="utf-8") as source:
            entry = source.read().replace("Exec=ledgerly %u", f"Exec={LEDGERLY} %u")
        with open(os.path.join(applications, "ledgerly.desktop"), "w", encoding="utf-8") as out:
            out.write(entry)
        with open(os.path.join(applications, "e2e-browser.desktop"), "w", encoding="utf-8") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                      f"Exec={sys.executable} {browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as out:
            out.write("[Default Applications]\nx-scheme-handler/ledgerly=ledgerly.desktop\n"
                      "x-scheme-handler/http=e2e-browser.desktop\nx-scheme-handler/https=e2e-browser.desktop\n")
        info = os.path.join(self.desktop.home, "info.json")
        dictionary = {}
        for name, service, secret in (("GitHub", "github", "github-e2e-secret-41f7"),
                                      ("Google Calendar", "google", "google-e2e-secret-9b3c"),
                                      ("Jira", "jira", "jira-e2e-secret-6d2a")):
            dictionary.update({
                f"{name} Client ID": CLIENTS[name],
                f"{name} Client Secret": secret,
                f"{name} API URL": f"{self.services.base}/{service}",
                f"{name} Authorize URL": f"{self.oidc.issuer}/auth",
                f"{name} Token URL": f"{self.oidc.issuer}/token",
            })
        # GitLab: a public client of a self-managed server (the fake), whose sign-in goes to the same
        # authorization server.
        dictionary.update({
            "GitLab Client ID": CLIENTS["GitLab"],
            "GitLab Server URL": f"{self.services.base}/gitlab",
            "GitLab Authorize URL": f"{self.oidc.issuer}/auth",
            "GitLab Token URL": f"{self.oidc.issuer}/token",
        })
        # Microsoft 365 and Zoom: public clients too, at their own fakes.
        for name, service in (("Microsoft 365", "microsoft"), ("Zoom", "zoom")):
            dictionary.update({
                f"{name} Client ID": CLIENTS[name],
                f"{name} API URL": f"{self.services.base}/{service}",
                f"{name} Authorize URL": f"{self.oidc.issuer}/auth",
                f"{name} Token URL": f"{self.oidc.issuer}/token",
            })
        with open(info, "w", encoding="utf-8") as out:
            json.dump(dictionary, out)
        env.update(LEDGERLY_INFO=info, BROWSER=f"{sys.executable} {browser}", TZ=ZONE,
                   LEDGERLY_E2E_BROWSER_LOG=self.browser_log, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def wait_for(self, predicate, timeout=20.0, what="condition"):
        """wait_until, leaving a picture of the screen and what the accessibility tree held when it times out."""
        try:
            return wait_until(predicate, timeout=timeout, what=what)
        except AssertionError:
            tree = self.ui.dump() if self.ui else ""
            if SHOTS:
                self.screenshot("failure")
                with open(os.path.join(SHOTS, f"journey-{ZONE.replace('/', '-')}-failure.txt"), "w",
                          encoding="utf-8") as out:
                    out.write(tree)
            else:
                print(tree, file=sys.stderr)
            raise

    # ---- what the user does -----------------------------------------------------------------------------------

    def launch(self):
        self.app = self.desktop.start([LEDGERLY])
        self.ui = Application(self.app.pid)
        self.wait_for(self.tray_icon, timeout=60, what="the tray icon")
        self.wait_for(self.ui.root, timeout=60, what="Ledgerly in the accessibility tree")

    def tray_icon(self):
        icons = [w for w in self.desktop.windows() if w[1] == "Ledgerly" and 1 < w[4] <= 32 and w[5] <= 32]
        return icons[0] if icons else None

    def popover(self):
        for window in self.desktop.windows():
            if window[1] == "Ledgerly" and (window[4], window[5]) == (600, 500) and self.desktop.is_viewable(window[0]):
                return window
        return None

    def open_popover(self):
        _, _, x, y, w, h = self.tray_icon()
        self.desktop.click(x + w // 2, y + h // 2)
        self.wait_for(self.popover, what="the popover")
        return self.control("Settings")

    def control(self, name, role=None, timeout=20, predicate=None):
        return self.wait_for(lambda: self.ui.find(name=name, role=role, predicate=predicate), timeout=timeout,
                        what=f"{name!r} on the screen")

    def click(self, node):
        x, y = node.centre()
        self.desktop.click(x, y)

    def press(self, name, role=None, predicate=None):
        node = self.control(name, role, predicate=lambda node: node.enabled() and (not predicate or predicate(node)))
        self.click(node)
        return node

    def keys(self, *keys):
        self.desktop.run(["xdotool", "key", "--delay", "40", *keys])

    def type_text(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "25", text])

    def fields(self):
        nodes = self.ui.find_all(role="text", predicate=lambda node: node.name.startswith("Entry "))
        return sorted(nodes, key=lambda node: node.extents()[1])

    def shown_texts(self):
        return [node.text() for node in self.fields()]

    def alert(self):
        sheet = self.ui.find(name="Alert")
        if sheet is None:
            return None
        texts = [node.name for node in sheet.walk() if node.role == "label" and node.showing()]
        return "\n".join(texts) or None

    def dismiss_alert(self):
        self.press("Dismiss")
        self.wait_for(lambda: self.ui.find(name="Dismiss") is None, what="the alert to go")

    def day_title(self):
        return self.control("Choose day").description

    def pull_finished(self):
        button = self.ui.find(name="Pull activity")
        return button is not None and button.enabled()

    def section_of(self, integration):
        """Which heading ("Installed", "Available", "Upcoming") the integration's row sits under."""
        row = self.control(integration, role="label")
        above = [node for node in self.ui.find_all(role="label")
                 if node.name in ("Installed", "Available", "Upcoming") and node.extents()[1] < row.extents()[1]]
        return max(above, key=lambda node: node.extents()[1]).name if above else None

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.desktop.screenshot(os.path.join(SHOTS, f"journey-{ZONE.replace('/', '-')}-{name}.png"))

    def browser_visits(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log, encoding="utf-8") as log:
            return log.read().splitlines()

    def connect(self, integration):
        self.press(f"Connect {integration}")
        self.wait_for(lambda: self.ui.find(name=f"Edit {integration} rules"), timeout=60,
                 what=f"{integration} to be installed")
        self.wait_for(lambda: self.alert() == "Congratulations! You're all set!", what="the congratulation")
        self.assertEqual(self.section_of(integration), "Installed")
        self.screenshot(f"connected-{integration.split()[0].lower()}")
        self.dismiss_alert()

    def pull_and_wait(self):
        asked = len(self.services.seen("GitHub", "user"))
        self.press("Pull activity")
        self.wait_for(lambda: len(self.services.seen("GitHub", "user")) > asked, what="a pull to reach GitHub")
        self.wait_for(self.pull_finished, timeout=60, what="the pull to finish")

    def quit(self):
        self.press("Settings")
        # The settings are longer than the panel and Quit lies at their end, below what it shows: pressed as
        # assistive tools press it.
        self.control("Quit Ledgerly", predicate=lambda node: node.enabled()).do()
        self.assertEqual(self.app.wait(timeout=60), 0)

    def stored(self):
        with sqlite3.connect(f"file:{self.store}?mode=ro", uri=True) as db:
            return db.execute("SELECT text, date, day, label, binned FROM task ORDER BY day, date").fetchall()

    def expected_pull(self, day_name):
        return sorted(sum(Activity.expected(day_name).values(), []))

    # ---- the journey ------------------------------------------------------------------------------------------

    def test_a_day_with_ledgerly(self):
        today, yesterday = self.activity.today, self.activity.yesterday
        self.launch()

        # First launch: an empty day.
        self.open_popover()
        self.assertEqual(self.day_title(), "Today")
        self.control("Add entry", predicate=lambda node: node.description == "Nothing done yet on this day")
        self.assertEqual(self.fields(), [])
        self.screenshot("01-first-launch")

        # Two entries by hand: each starts as "New task" and takes the text typed over it.
        for count, text in enumerate(HAND_WRITTEN, start=1):
            self.press("Add entry")
            self.wait_for(lambda: len(self.fields()) == count, what=f"entry {count}")
            field = self.fields()[-1]
            self.assertEqual(field.text(), "New task")
            self.click(field)
            self.keys("ctrl+a")
            self.type_text(text)
        self.wait_for(lambda: self.shown_texts() == HAND_WRITTEN, what="the typed texts")
        self.screenshot("02-typed")

        # Connect the services through the browser: GitHub comes back through a ledgerly: link, Google and
        # GitLab through the loopback listener.
        self.press("Integrations")
        self.assertEqual(self.section_of("GitHub"), "Available")
        # Slack takes the user's own token, so it needs no client here.
        self.assertEqual(self.section_of("Slack"), "Available")
        self.connect("GitHub")
        self.assertIn("hand over ledgerly://oauth2/GitHub", self.browser_visits())
        self.connect("Google Calendar")
        self.assertEqual(self.section_of("GitLab"), "Available")
        self.connect("GitLab")
        self.connect("Microsoft 365")
        self.connect("Zoom")
        self.assertEqual(self.section_of("GitHub"), "Installed")
        loopback = [line for line in self.browser_visits() if line.startswith("get http://127.0.0.1:")
                    and not line.startswith(f"get {self.oidc.issuer}")]
        self.assertTrue(loopback, self.browser_visits())
        # GitLab came back to its own path on the loopback listener; the authorization server demands PKCE of
        # every client and takes GitLab's token request without a secret (a public client).
        for path in PUBLIC.values():
            self.assertTrue([line for line in loopback if line.endswith(path)], self.browser_visits())
        # Jira: its secret from info.json, and the answer on the port registered at the authorization server.
        self.assertEqual(self.section_of("Jira"), "Available")
        self.connect("Jira")
        self.assertIn("get " + JIRA_REDIRECT, self.browser_visits())
        visits_after_sign_in = self.browser_visits()

        # The pull brings the day's activity of both services.
        self.press("Status")
        self.pull_and_wait()
        expected = HAND_WRITTEN + self.expected_pull("today")
        self.wait_for(lambda: sorted(self.shown_texts()) == sorted(expected), what="the pulled entries")
        # Each entry stands where its moment puts it: the activity by when it happened, the hand-written ones
        # when they were written, in the order they were.
        self.assertEqual([text for text in self.shown_texts() if text in HAND_WRITTEN], HAND_WRITTEN)
        self.assertIsNone(self.alert())
        self.assertTrue(all(r["authorised"] for r in self.services.requests), self.services.requests)
        self.screenshot("03-pulled")

        # Pulling again adds nothing.
        self.pull_and_wait()
        # Nothing marks "no entry added": the pull has ended, this gives the accessibility tree time to show one.
        time.sleep(1)
        self.assertEqual(sorted(self.shown_texts()), sorted(expected))

        # Bin one entry; the day copied holds the rest.
        binned = "Reviewed the budget"
        # The day is longer than the panel: the row may lie below what it shows, where no click reaches, so the
        # button is pressed as assistive tools press it.
        self.control(f"Move \u201c{binned}\u201d to bin", predicate=lambda node: node.enabled()).do()
        self.wait_for(lambda: binned not in self.shown_texts(), what="the entry to go to the bin")
        kept = [text for text in self.shown_texts()]
        self.press("Copy day")
        clipboard = self.wait_for(lambda: self.desktop.run(["xclip", "-selection", "clipboard", "-o"]).stdout,
                             what="the clipboard")
        self.assertEqual(clipboard, "Today:\n" + "\n".join(f"- {text}" for text in kept))
        self.screenshot("04-binned-copied")

        # Active Pull on; moving to yesterday pulls yesterday.
        self.press("Settings")
        self.press("Active Pull off")
        self.control("Active Pull on")
        self.press("Back")
        day_windows = len(self.services.seen("Google Calendar", "events"))
        self.press("Choose day")
        self.control("Choose day")
        # The picker takes the keyboard focus a moment after it shows, and the keys below must reach it.
        time.sleep(0.5)
        self.keys("Left", "Return")
        self.wait_for(lambda: self.day_title() == "Yesterday", what="yesterday")
        self.wait_for(lambda: len(self.services.seen("Google Calendar", "events")) > day_windows,
                 what="yesterday's pull")
        asked = self.services.seen("Google Calendar", "events")[-1]["query"]
        self.assertEqual(datetime.datetime.fromisoformat(asked["timeMin"].replace("Z", "+00:00")),
                         self.activity.at(yesterday, 0))
        self.wait_for(lambda: sorted(self.shown_texts()) == self.expected_pull("yesterday"), timeout=30,
                 what="yesterday's entries")
        self.screenshot("05-yesterday")
        self.quit()

        # What was saved: every entry under its own local day.
        rows = self.stored()
        self.check_days(rows, {today: expected, yesterday: self.expected_pull("yesterday")})
        self.assertEqual([text for text, *_, was_binned in rows if was_binned], [binned])

        # Again: the same entries, both services still connected (tokens from the keyring, no browser), and a
        # pull that needs no sign-in.
        self.launch()
        self.open_popover()
        self.assertEqual(self.day_title(), "Today")
        self.wait_for(lambda: sorted(self.shown_texts()) == sorted(kept), what="the saved entries")
        # In the order the panel showed and copied them before the restart.
        self.assertEqual(self.shown_texts(), kept)
        self.press("Integrations")
        self.control("Edit GitHub rules")
        self.control("Edit Google Calendar rules")
        self.control("Edit GitLab rules")
        self.control("Edit Jira rules")
        self.assertEqual(self.section_of("GitHub"), "Installed")
        self.assertEqual(self.section_of("Google Calendar"), "Installed")
        self.screenshot("06-restarted")
        self.press("Status")
        before = len(self.services.requests)
        self.pull_and_wait()
        # A late request without the token would come after the pull ended; no event marks "none came".
        time.sleep(1)
        later = self.services.requests[before:]
        self.assertTrue(later and all(r["authorised"] for r in later), later)
        self.assertEqual({r["service"] for r in later}, set(CLIENTS))
        self.assertEqual(sorted(self.shown_texts()), sorted(kept))
        self.assertIsNone(self.alert())
        self.assertEqual(self.browser_visits(), visits_after_sign_in)

        # Removing GitHub in its rule editor makes it available again.
        self.press("Integrations")
        self.press("Edit GitHub rules")
        self.press("Remove GitHub")
        self.control("Connect GitHub")
        self.assertEqual(self.section_of("GitHub"), "Available")
        self.assertEqual(self.section_of("Google Calendar"), "Installed")
        self.screenshot("07-github-removed")
        # GitLab's rules: one sentence per rule, and the server it signed in to.
        self.press("Edit GitLab rules")
        self.control("Remove GitLab")
        self.assertEqual(self.control("GitLab server", role="text").text(), f"{self.services.base}/gitlab")
        self.screenshot("08-gitlab-rules")
        self.press("Back")
        # Jira's rules: one sentence per rule, and the sites it counts, as the last pull saw them.
        self.press("Edit Jira rules")
        self.control("Remove Jira")
        site = self.control("https://e2e.atlassian.net", role="check box")
        self.assertTrue(site.has_state(Atspi.StateType.CHECKED))
        self.screenshot("09-jira-rules")
        self.press("Back")
        # The meeting services' rule editors: one rule for Zoom, two for Microsoft 365.
        for name in ("Microsoft 365", "Zoom"):
            self.press(f"Edit {name} rules")
            self.control(f"Remove {name}")
            self.screenshot(f"10-{name.split()[0].lower()}-rules")
            self.press("Back")
        self.control("Edit GitLab rules")
        self.screenshot("10-integrations")
        self.quit()
        self.assertEqual(self.browser_visits(), visits_after_sign_in)

    def check_days(self, rows, expected_by_day):
        by_day = {}
        for text, date, day, label, _ in rows:
            moment = datetime.datetime.fromtimestamp(date / 1000, tz=self.zone)
            key = datetime.datetime.fromtimestamp(day / 1000, tz=datetime.timezone.utc)
            self.assertEqual((key.hour, key.minute, key.second), (0, 0, 0), text)
            self.assertEqual(key.date(), moment.date(), f"{text!r} is stored under another day than its own")
            by_day.setdefault(moment.date(), []).append(text)
        self.assertEqual({day: sorted(texts) for day, texts in by_day.items()},
                         {day: sorted(texts) for day, texts in expected_by_day.items()})


if __name__ == "__main__":
    unittest.main()
