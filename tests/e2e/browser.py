#!/usr/bin/env python3
"""A stand-in web browser for end-to-end tests, started by the desktop (BROWSER) with the address to open.

It follows the authorization server's redirects with its own cookies, as a browser whose user has already signed
in and approves at once, until the address leaves http: an address of another scheme goes back to the desktop
(xdg-open, which runs the application that handles it); an http page that answers without redirecting (the
application's loopback listener) ends the visit. It only talks to 127.0.0.1. It writes one line per visit to
$LEDGERLY_E2E_BROWSER_LOG, naming where it went without the query, which carries codes and state.
"""

import http.cookiejar
import os
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, req, fp, code, msg, headers, newurl):
        return None


def without_query(url):
    parts = urllib.parse.urlsplit(url)
    return urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, "", ""))


def log(line):
    path = os.environ.get("LEDGERLY_E2E_BROWSER_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(line + "\n")


def visit(url):
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()), NoRedirect,
                                         urllib.request.ProxyHandler({}))
    for _ in range(20):
        parts = urllib.parse.urlsplit(url)
        if parts.scheme not in ("http", "https"):
            log(f"hand over {without_query(url)}")
            return subprocess.run(["xdg-open", url], check=False).returncode
        if parts.hostname != "127.0.0.1":
            log(f"refused {without_query(url)}")
            return 2
        log(f"get {without_query(url)}")
        try:
            with opener.open(url, timeout=30) as answer:
                status, location = answer.status, answer.headers.get("Location")
        except urllib.error.HTTPError as error:
            status, location = error.code, error.headers.get("Location")
        if 300 <= status < 400 and location:
            url = urllib.parse.urljoin(url, location)
            continue
        log(f"done {status}")
        return 0 if status < 400 else 1
    log("too many redirects")
    return 1


if __name__ == "__main__":
    sys.exit(visit(sys.argv[1]))
