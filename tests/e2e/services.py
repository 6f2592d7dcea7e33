"""Fake GitHub, GitLab, Jira, Google Calendar, Microsoft 365 (Graph) and Zoom APIs on 127.0.0.1 for end-to-end tests, built from the recorded fixtures.

Each service answers with activity of the days around today in the time zone the application runs in, placed near
the ends of the local days so that a wrong day boundary shows. A request counts only with an access token that the
authorization server (tests/oidc/server.mjs, through its /api/me) issued to that service's client.
"""

import copy
import datetime
import http.server
import json
import os
import re
import threading
import urllib.error
import urllib.parse
import urllib.request
from zoneinfo import ZoneInfo

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
LOGIN = "octo-e2e"
EMAIL = "libgdata.test@googlemail.com"
PUSH_BEFORE = "9b2afb3a8e03fb30cc09e5efb64823bde802cf59"
PUSH_HEAD = "eb1a60c03544dcea290f2d57bb66ae188ce25778"
GITLAB_MERGE = "5f3c0a2e9d8b7c6a5f4e3d2c1b0a9f8e7d6c5b4a"
JIRA_SITE = "1324a887-45db-1bf4-1e99-ef0ff456d421"
JIRA_ACCOUNT = "5b10ac8d82e05b22cc7d4ef5"
# The zone of the user's Jira profile, in which Jira reads the dates of a search: never the machine's.
JIRA_ZONE = "Asia/Kolkata"


def fixture(name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as source:
        return json.load(source)


def utc_text(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def parse_time(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))


class Activity:
    """What the user did on each local day, and the entry texts Ledgerly should make of it."""

    def __init__(self, zone_name, today=None):
        self.zone = ZoneInfo(zone_name)
        self.today = today or datetime.datetime.now(self.zone).date()
        self.yesterday = self.today - datetime.timedelta(days=1)

    def at(self, day, hour, minute=0):
        return datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=self.zone)

    @staticmethod
    def expected(day_name):
        return {
            "today": {
                "GitHub": ["Opened Amazing new feature", "Merged #12 from octo/feature",
                           "Approved New Babel Updates"],
                "GitLab": ["Opened Fix the login page", "Approved Fix the login page", "Discussed Fix the login page",
                           "Merged 'fix-login' into 'main'"],
                "Google Calendar": ["Attended Test Event 1 event as a creator",
                                    "Attended Test Event 2 event as an organiser", "Attended Test Event 3 event"],
                "Jira": ["Created E2E-1 Set up the board", "Moved E2E-2 Fix login to Done",
                         "Commented on E2E-3 Flaky test"],
                "Microsoft 365": ["Attended Planning event as an organiser", "Attended Design review event"],
                "Zoom": ["Hosted Retro (30 min)"],
            },
            "yesterday": {
                "GitHub": ["Closed Add test file"],
                "GitLab": ["Closed issue Flaky test on CI"],
                "Google Calendar": ["Attended Late call event as a creator"],
                "Jira": ["Created E2E-4 Write the notes"],
            },
        }[day_name]

    # GitHub: the user's public events, newest first, in the shapes GitHub sends today and sent before.
    def github_events(self, base):
        def event(name, event_id, moment, change=None):
            record = fixture(f"github/{name}")
            record["id"] = event_id
            record["created_at"] = utc_text(moment)
            if change:
                change(record["payload"])
            return record

        def local_pull_request(payload):
            payload["pull_request"]["url"] = f"{base}/repos/wayofthepie/test-events/pulls/8"

        def closed(payload):
            payload["action"] = "closed"
            payload["pull_request"]["id"] = 558121797

        day_before = self.yesterday - datetime.timedelta(days=1)
        events = [
            event("pull_request_review_event.json", "9100000003", self.at(self.today, 23, 40)),
            event("push_event_2025.json", "9100000002", self.at(self.today, 12, 0)),
            event("issue_comment_event.json", "9100000004", self.at(self.today, 10, 0)),
            event("pull_request_event_2025.json", "9100000001", self.at(self.today, 0, 20), local_pull_request),
            event("pull_request_event_2021.json", "9000000002", self.at(self.yesterday, 23, 50), closed),
            event("delete_event.json", "9000000003", self.at(self.yesterday, 8, 0)),
            event("pull_request_event_2021.json", "8900000001", self.at(day_before, 23, 59)),
        ]
        return events

    @staticmethod
    def github_comparison():
        comparison = fixture("github/repo_compare_commits.json")
        comparison["commits"] = [
            {"sha": "1111111111111111111111111111111111111111",
             "commit": {"message": "Merge pull request #12 from octo/feature"}},
            {"sha": "2222222222222222222222222222222222222222", "commit": {"message": "Fix typo"}},
        ]
        return comparison

    # Google: the primary calendar's events of both days, one of them running over midnight.
    # GitLab: the signed-in user's events (GET /api/v4/events), newest first, in the documented shape; moments in
    # UTC with milliseconds, as GitLab writes them.
    def gitlab_events(self):
        author = {"id": 25, "username": "ada", "name": "Ada Lovelace", "state": "active"}

        def event(event_id, action, moment, target_type=None, target=None, iid=None, title=None, **extra):
            record = {"id": event_id, "project_id": 7, "action_name": action, "target_id": target,
                      "target_iid": iid, "target_type": target_type, "author_id": 25, "target_title": title,
                      "created_at": moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.123Z"),
                      "author": author, "author_username": "ada", "imported": False, "imported_from": "none"}
            record.update(extra)
            return record

        def comment(event_id, moment):
            note = {"id": 900 + event_id, "type": "DiffNote", "body": "One question", "author": author,
                    "system": False, "noteable_id": 160, "noteable_type": "MergeRequest", "noteable_iid": 12}
            return event(event_id, "commented on", moment, "DiffNote", 900 + event_id, 900 + event_id,
                         "Fix the login page", note=note)

        push = {"commit_count": 1, "action": "pushed", "ref_type": "branch", "commit_from": "1" * 40,
                "commit_to": GITLAB_MERGE, "ref": "main", "commit_title": "Merge branch 'fix-login' into 'main'",
                "ref_count": None}
        events = [
            event(1, "opened", self.at(self.today, 0, 10), "MergeRequest", 160, 12, "Fix the login page"),
            event(2, "approved", self.at(self.today, 9), "MergeRequest", 160, 12, "Fix the login page"),
            comment(3, self.at(self.today, 10)),
            comment(4, self.at(self.today, 11)),
            event(5, "pushed to", self.at(self.today, 23, 50), push_data=push),
            event(6, "closed", self.at(self.yesterday, 23, 40), "Issue", 300, 4, "Flaky test on CI"),
        ]
        return sorted(events, key=lambda e: e["created_at"], reverse=True)

    # Jira: the issues of the user's site, in the documented shape of a search with its comments and changelog;
    # moments written in the zone of the user's Jira profile, as Jira writes them ("+0530").
    def jira_issues(self):
        zone = ZoneInfo(JIRA_ZONE)
        me = {"accountId": JIRA_ACCOUNT, "displayName": "Ada Lovelace", "active": True}
        other = {"accountId": "5c2b7e1a9d3f4a0012ab34cd", "displayName": "Grace Hopper", "active": True}

        def written(moment):
            return moment.astimezone(zone).strftime("%Y-%m-%dT%H:%M:%S.000%z")

        def issue(number, summary, creator, created, histories=(), comments=()):
            return {"id": str(10000 + number), "key": f"E2E-{number}",
                    "self": f"https://api.atlassian.com/ex/jira/{JIRA_SITE}/rest/api/3/issue/{10000 + number}",
                    "fields": {"summary": summary, "created": written(created), "creator": creator,
                               "comment": {"comments": list(comments), "maxResults": len(comments),
                                           "total": len(comments), "startAt": 0}},
                    "changelog": {"startAt": 0, "maxResults": len(histories), "total": len(histories),
                                  "histories": list(histories)}}

        week_ago = self.at(self.today - datetime.timedelta(days=7), 12)
        done = {"id": "30001", "author": me, "created": written(self.at(self.today, 11)),
                "items": [{"field": "status", "fieldtype": "jira", "fieldId": "status", "fromString": "In Review",
                           "toString": "Done"}]}
        comment = {"id": "20001", "author": me, "created": written(self.at(self.today, 23, 55)),
                   "updated": written(self.at(self.today, 23, 55)),
                   "body": {"type": "doc", "version": 1, "content": []}}
        return [
            issue(1, "Set up the board", me, self.at(self.today, 0, 5)),
            issue(2, "Fix login", me, week_ago, histories=[done]),
            issue(3, "Flaky test", other, week_ago, comments=[comment]),
            issue(4, "Write the notes", me, self.at(self.yesterday, 23, 50)),
        ]

    def jira_search(self, query, page_size=1):
        """The issues the user touched within the JQL's window, read in the profile's zone, a page at a time."""
        zone = ZoneInfo(JIRA_ZONE)
        minutes = re.findall(r'"(\d{4}/\d\d/\d\d \d\d:\d\d)"', query.get("jql", ""))
        if len(minutes) < 2:
            return {"errorMessages": ["Error in the JQL Query"]}
        start, end = (datetime.datetime.strptime(m, "%Y/%m/%d %H:%M").replace(tzinfo=zone) for m in minutes[:2])

        def last_update(item):
            moments = [item["fields"]["created"]] + [c["created"] for c in item["fields"]["comment"]["comments"]]
            moments += [h["created"] for h in item["changelog"]["histories"]]
            return max(datetime.datetime.strptime(m, "%Y-%m-%dT%H:%M:%S.%f%z") for m in moments)

        kept = [item for item in self.jira_issues() if start <= last_update(item) <= end]
        offset = int(query.get("nextPageToken", "0"))
        answer = {"issues": kept[offset:offset + page_size], "isLast": offset + page_size >= len(kept)}
        if not answer["isLast"]:
            answer["nextPageToken"] = str(offset + page_size)
        return answer

    def google_events(self):
        template = fixture("google/events-list.json")
        first, second, all_day = (copy.deepcopy(item) for item in template["items"][:3])
        other = "someone.else@example.com"

        def timed(item, event_id, summary, start, minutes):
            item["id"], item["summary"] = event_id, summary
            item["start"] = {"dateTime": utc_text(start), "timeZone": "UTC"}
            item["end"] = {"dateTime": utc_text(start + datetime.timedelta(minutes=minutes)), "timeZone": "UTC"}
            return item

        created = timed(first, "e2ecreated1", "Test Event 1", self.at(self.today, 0, 15), 30)
        created["creator"]["email"] = EMAIL
        organised = timed(second, "e2eorganised2", "Test Event 2", self.at(self.today, 23, 45), 10)
        organised["creator"]["email"] = other
        organised["organizer"]["email"] = EMAIL
        all_day["id"] = "e2eallday3"
        all_day["start"] = {"date": self.today.isoformat()}
        all_day["end"] = {"date": (self.today + datetime.timedelta(days=1)).isoformat()}
        all_day["creator"]["email"] = other
        all_day["attendees"] = [{"email": EMAIL, "responseStatus": "accepted"},
                                {"email": other, "responseStatus": "accepted"}]
        declined = timed(copy.deepcopy(template["items"][0]), "e2edeclined4", "Declined meeting",
                         self.at(self.today, 15, 0), 60)
        declined["creator"]["email"] = other
        declined["attendees"] = [{"email": EMAIL, "responseStatus": "declined"}]
        late = timed(copy.deepcopy(template["items"][0]), "e2elate5", "Late call", self.at(self.yesterday, 23, 30), 60)
        late["creator"]["email"] = EMAIL
        return template, [created, organised, all_day, declined, late]

    # Microsoft Graph's calendar view: events in UTC (the client asks for it with Prefer: outlook.timezone), one
    # organised, one accepted, one declined, and one of yesterday evening.
    def microsoft_events(self):
        def event(event_id, subject, start, minutes, response):
            moment = {"dateTime": start.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.0000000"),
                      "timeZone": "UTC"}
            end = start + datetime.timedelta(minutes=minutes)
            return {"id": event_id, "subject": subject, "isAllDay": False, "isCancelled": False,
                    "isOrganizer": response == "organizer", "showAs": "busy",
                    "responseStatus": {"response": response, "time": "0001-01-01T00:00:00Z"},
                    "start": moment, "_start": start, "_end": end,
                    "end": {"dateTime": end.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.0000000"),
                            "timeZone": "UTC"}}

        return [event("AAMkAGI1", "Planning", self.at(self.today, 9), 60, "organizer"),
                event("AAMkAGI2", "Design review", self.at(self.today, 23, 30), 20, "accepted"),
                event("AAMkAGI3", "Budget", self.at(self.today, 11), 60, "declined"),
                event("AAMkAGI4", "Evening call", self.at(self.yesterday, 22), 30, "declined")]

    # Zoom's previous meetings of the user, in the documented shape.
    def zoom_meetings(self):
        def meeting(meeting_id, topic, start, minutes):
            return {"uuid": f"e2e{meeting_id}==", "id": meeting_id, "host_id": "e2ehost", "topic": topic, "type": 2,
                    "start_time": utc_text(start), "duration": minutes, "timezone": "UTC"}

        return [meeting(81, "Retro", self.at(self.today, 0, 5), 30)]

    def google_events_between(self, time_min, time_max):
        template, items = self.google_events()

        def span(item):
            if "date" in item["start"]:
                start = datetime.date.fromisoformat(item["start"]["date"])
                end = datetime.date.fromisoformat(item["end"]["date"])
                return self.at(start, 0), self.at(end, 0)
            return parse_time(item["start"]["dateTime"]), parse_time(item["end"]["dateTime"])

        # As the service does: every event that overlaps the window, ordered by start.
        kept = [item for item in items if span(item)[0] < time_max and span(item)[1] > time_min]
        kept.sort(key=lambda item: span(item)[0])
        answer = {key: value for key, value in template.items() if key != "items"}
        answer["items"] = kept
        return answer


class FakeServices:
    """The APIs on one port: /github/..., /gitlab/..., /jira/..., /google/..., /microsoft/... and /zoom/..., with a log
    of the requests they answered."""

    def __init__(self, zone_name, token_checker, clients, today=None):
        self.activity = Activity(zone_name, today)
        self.check_token = token_checker
        self.clients = clients
        self.requests = []
        self.lock = threading.Lock()
        services = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                services.answer(self)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def seen(self, service, path_part=""):
        with self.lock:
            return [r for r in self.requests if r["service"] == service and path_part in r["path"]]

    def answer(self, handler):
        url = urllib.parse.urlsplit(handler.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        service, _, rest = url.path.lstrip("/").partition("/")
        name = {"github": "GitHub", "gitlab": "GitLab", "google": "Google Calendar", "jira": "Jira",
                "microsoft": "Microsoft 365", "zoom": "Zoom"}.get(service)
        client = self.check_token(handler.headers.get("Authorization", ""))
        record = {"service": name, "path": rest, "query": query, "authorised": client == self.clients.get(name)}
        with self.lock:
            self.requests.append(record)
        if not name:
            return self.send(handler, 404, {"message": "Not Found"})
        if not record["authorised"]:
            return self.send(handler, 401, {"message": "Bad credentials"},
                             {"WWW-Authenticate": 'Bearer error="invalid_token"'})
        if service == "gitlab":
            body, headers = self.gitlab(rest, query)
        elif service == "jira":
            body, headers = self.jira(rest, query), None
        elif service in ("microsoft", "zoom"):
            body, headers = (self.microsoft if service == "microsoft" else self.zoom)(rest, query), None
        else:
            body, headers = self.github(rest, query) if service == "github" else self.google(rest, query), None
        if body is None:
            return self.send(handler, 404, {"message": "Not Found"})
        self.send(handler, 200, body, headers)

    # GitLab keeps the events strictly between the "after" and "before" dates of its zone (UTC here) and hands
    # them out in pages of "per_page" (at most two here, so that a day takes several) with its paging headers.
    def gitlab(self, path, query):
        if path == "api/v4/events":
            after = datetime.date.fromisoformat(query["after"])
            before = datetime.date.fromisoformat(query["before"])
            kept = [e for e in self.activity.gitlab_events() if after < parse_time(e["created_at"]).date() < before]
            per_page = min(int(query.get("per_page", 20)), 2)
            page = int(query.get("page", 1))
            pages = max(1, -(-len(kept) // per_page))
            headers = {"X-Page": str(page), "X-Per-Page": str(per_page), "X-Total": str(len(kept)),
                       "X-Total-Pages": str(pages), "X-Next-Page": str(page + 1) if page < pages else "",
                       "X-Prev-Page": str(page - 1) if page > 1 else ""}
            return kept[(page - 1) * per_page:page * per_page], headers
        if path == "api/v4/projects/7":
            return {"id": 7, "path_with_namespace": "team/app", "default_branch": "main"}, None
        if path == f"api/v4/projects/7/repository/commits/{GITLAB_MERGE}":
            return {"id": GITLAB_MERGE, "title": "Merge branch 'fix-login' into 'main'",
                    "parent_ids": ["1" * 40, "2" * 40]}, None
        return None, None

    def jira(self, path, query):
        api = f"ex/jira/{JIRA_SITE}/rest/api/3/"
        if path == "oauth/token/accessible-resources":
            return [{"id": JIRA_SITE, "url": "https://e2e.atlassian.net", "name": "e2e",
                     "scopes": ["read:jira-work", "read:jira-user"], "avatarUrl": ""}]
        if path == api + "myself":
            return {"accountId": JIRA_ACCOUNT, "displayName": "Ada Lovelace", "timeZone": JIRA_ZONE,
                    "active": True}
        if path == api + "search/jql":
            return self.activity.jira_search(query)
        return None

    # Graph: the events that overlap the window, in pages of one linked by @odata.nextLink ($skip).
    def microsoft(self, path, query):
        if path != "me/calendarView":
            return None
        start, end = parse_time(query["startDateTime"]), parse_time(query["endDateTime"])
        kept = [e for e in self.activity.microsoft_events() if e["_start"] < end and e["_end"] > start]
        kept.sort(key=lambda e: e["_start"])
        skip = int(query.get("$skip", 0))
        page = {"value": [{k: v for k, v in e.items() if not k.startswith("_")} for e in kept[skip:skip + 1]]}
        if skip + 1 < len(kept):
            following = dict(query, **{"$skip": str(skip + 1)})
            page["@odata.nextLink"] = f"{self.base}/microsoft/me/calendarView?{urllib.parse.urlencode(following)}"
        return page

    # Zoom: the previous meetings between "from" and "to" (dates in UTC here, both included).
    def zoom(self, path, query):
        if path != "users/me/meetings" or query.get("type") != "previous_meetings":
            return None
        first, last = datetime.date.fromisoformat(query["from"]), datetime.date.fromisoformat(query["to"])
        kept = [m for m in self.activity.zoom_meetings() if first <= parse_time(m["start_time"]).date() <= last]
        return {"from": query["from"], "to": query["to"], "page_size": 300, "total_records": len(kept),
                "next_page_token": "", "meetings": kept}

    def github(self, path, query):
        base = f"{self.base}/github"
        if path == "user":
            return {"login": LOGIN, "id": 1102174, "name": "Octo E2E", "type": "User"}
        if path == f"users/{LOGIN}/events":
            return self.activity.github_events(base) if query.get("page") == "1" else []
        if path == "repos/wayofthepie/test-events/pulls/8":
            return fixture("github/pull_request.json")
        if path == f"repos/orhanarifoglu/orhanarifoglu/compare/{PUSH_BEFORE}...{PUSH_HEAD}":
            return self.activity.github_comparison()
        return None

    def google(self, path, query):
        if path == "oauth2/v1/userinfo":
            return {"id": "1234567890", "email": EMAIL, "verified_email": True, "picture": ""}
        if path == "calendar/v3/calendars/primary/events":
            try:
                time_min, time_max = parse_time(query["timeMin"]), parse_time(query["timeMax"])
            except (KeyError, ValueError):
                return {"error": {"code": 400, "message": "Bad Request"}}
            return self.activity.google_events_between(time_min, time_max)
        return None

    @staticmethod
    def send(handler, status, body, headers=None):
        data = json.dumps(body).encode()
        handler.send_response(status)
        handler.send_header("Content-Type", "application/json; charset=utf-8")
        handler.send_header("Content-Length", str(len(data)))
        for key, value in (headers or {}).items():
            handler.send_header(key, value)
        handler.end_headers()
        handler.wfile.write(data)


def oidc_token_checker(issuer):
    """Which client the authorization server issued a bearer token to, or None."""

    def check(authorization):
        if not authorization.startswith("Bearer "):
            return None
        request = urllib.request.Request(f"{issuer}/api/me", headers={"Authorization": authorization})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        try:
            with opener.open(request, timeout=10) as answer:
                return json.load(answer).get("client")
        except (urllib.error.URLError, ValueError):
            return None

    return check


class FakeSlack:
    """Slack's Web API on 127.0.0.1 in the shapes of its public documentation, for the send flow: auth.test (the
    token in the form's body or as a bearer), users.conversations, chat.postMessage (a JSON body) and
    chat.getPermalink, each answer an envelope with "ok". Every text posted is kept, in order, in posted."""

    def __init__(self, token, channels):
        self.token = token
        self.channels = channels  # [{"id": ..., "name": ..., "is_archived": ...}]
        self.posted = []
        self.refuse_posts = None  # an error code chat.postMessage answers with, when set
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                fake.answer(self, url.path, dict(urllib.parse.parse_qsl(url.query)), b"")

            def do_POST(self):
                url = urllib.parse.urlsplit(self.path)
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                fake.answer(self, url.path, dict(urllib.parse.parse_qsl(url.query)), body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    @property
    def api(self):
        return f"http://127.0.0.1:{self.server.server_address[1]}/api"

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def answer(self, handler, path, query, body):
        method = path.removeprefix("/api/")
        authorization = handler.headers.get("Authorization", "")
        token = authorization.removeprefix("Bearer ") if authorization else \
            dict(urllib.parse.parse_qsl(body.decode(errors="replace"))).get("token")
        if token != self.token:
            return FakeServices.send(handler, 200, {"ok": False, "error": "invalid_auth"})
        if method == "auth.test":
            return FakeServices.send(handler, 200, {"ok": True, "url": "https://ledgerly-e2e.slack.com/",
                                                "team": "Ledgerly E2E", "user": "me", "team_id": "T0E2E",
                                                "user_id": "U0ME"})
        if method == "users.conversations":
            return FakeServices.send(handler, 200, {"ok": True, "channels": self.channels,
                                                "response_metadata": {"next_cursor": ""}})
        if method == "chat.postMessage":
            message = json.loads(body or b"{}")
            if self.refuse_posts:
                return FakeServices.send(handler, 200, {"ok": False, "error": self.refuse_posts})
            self.posted.append((message.get("channel"), message.get("text")))
            ts = f"1772700000.{len(self.posted):06d}"
            return FakeServices.send(handler, 200, {"ok": True, "channel": message.get("channel"), "ts": ts,
                                                "message": {"text": message.get("text"), "ts": ts}})
        if method == "chat.getPermalink":
            link = f"https://ledgerly-e2e.slack.com/archives/{query.get('channel')}/p" + \
                query.get("message_ts", "").replace(".", "")
            return FakeServices.send(handler, 200, {"ok": True, "channel": query.get("channel"), "permalink": link})
        return FakeServices.send(handler, 200, {"ok": False, "error": "unknown_method"})
