"""Two real Syncthing instances on 127.0.0.1 sharing one folder, for tests of syncing through a folder.

    with SyncthingPair() as pair:
        write(os.path.join(pair.folders[0], "note"))
        pair.wait_in_sync()

Each instance has a home of its own under one temporary folder and knows the other by device id at an explicit
127.0.0.1 address. Nothing else is reached: discovery (global and local), relays, NAT traversal, usage and crash
reports and upgrades are all off, in the configuration written before the first start and checked after it.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request
import xml.etree.ElementTree as ElementTree

FOLDER_ID = "ledgerly-sync"
NAMES = ("alpha", "beta")

# Options that would reach beyond this machine, and the values that keep each instance to itself.
LOCAL_ONLY = {
    "globalAnnounceEnabled": "false",
    "localAnnounceEnabled": "false",
    "relaysEnabled": "false",
    "natEnabled": "false",
    "urAccepted": "-1",
    "crashReportingEnabled": "false",
    "autoUpgradeIntervalH": "0",
    "startBrowser": "false",
    "announceLANAddresses": "false",
    "restartOnWakeup": "false",
    "setLowPriority": "false",
}
# Lists that an empty value turns back into the public servers: one address on 127.0.0.1 where nothing listens,
# though with discovery and NAT traversal off they are not asked anyway.
LOCAL_LISTS = {"globalAnnounceServer": ("globalAnnounceServers", "https://127.0.0.1:9/"),
               "stunServer": ("stunServers", "127.0.0.1:9")}


def wait_for(predicate, timeout, what, interval=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def free_ports(count):
    """Ports free on 127.0.0.1 now, all chosen at once so that they differ."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for held in sockets:
            held.bind(("127.0.0.1", 0))
        return [held.getsockname()[1] for held in sockets]
    finally:
        for held in sockets:
            held.close()


class SyncthingInstance:
    """One syncthing process: its home, its shared folder, its REST API on 127.0.0.1."""

    def __init__(self, root, name, environment, gui_port, listen_port):
        self.name = name
        self.home = os.path.join(root, name, "home")
        self.folder = os.path.join(root, name, "folder")
        self.log_path = os.path.join(root, name, "syncthing.log")
        self.env = environment
        self.api_key = os.urandom(16).hex()
        self.gui_port, self.listen_port = gui_port, listen_port
        self.process = None
        # The marker that tells syncthing the folder is there (and not an unmounted disk to sync as empty).
        os.makedirs(os.path.join(self.folder, ".stfolder"))
        self.syncthing(["generate", f"--home={self.home}", "--no-default-folder", "--skip-port-probing"])
        self.device_id = self.syncthing(["serve", f"--home={self.home}", "--device-id"]).strip()

    @property
    def address(self):
        return f"tcp://127.0.0.1:{self.listen_port}"

    def syncthing(self, arguments):
        return subprocess.run(["syncthing", *arguments], env=self.env, check=True, capture_output=True, text=True,
                              timeout=60).stdout

    def configure(self, peer, rescan_seconds):
        path = os.path.join(self.home, "config.xml")
        tree = ElementTree.parse(path)
        root = tree.getroot()
        root.find(f"device[@id='{self.device_id}']").set("name", self.name)
        gui = root.find("gui")
        gui.set("tls", "false")
        gui.find("address").text = f"127.0.0.1:{self.gui_port}"
        gui.find("apikey").text = self.api_key
        options = root.find("options")
        lists = {"listenAddress": self.address, **{name: value for name, (_, value) in LOCAL_LISTS.items()}}
        for name, value in lists.items():
            for element in options.findall(name):
                options.remove(element)
            ElementTree.SubElement(options, name).text = value
        for key, value in LOCAL_ONLY.items():
            options.find(key).text = value
        # The peer and the folder start from the configuration's own defaults, so every field is present.
        defaults = root.find("defaults")
        device = _copy(defaults.find("device"))
        device.set("id", peer.device_id)
        device.set("name", peer.name)
        device.find("address").text = peer.address
        folder = _copy(defaults.find("folder"))
        folder.attrib.update(id=FOLDER_ID, label=FOLDER_ID, path=self.folder, type="sendreceive",
                             rescanIntervalS=str(rescan_seconds), fsWatcherEnabled="true", fsWatcherDelayS="1")
        for shared in folder.findall("device"):
            folder.remove(shared)
        for member in (self.device_id, peer.device_id):
            ElementTree.SubElement(folder, "device", id=member, introducedBy="")
        index = list(root).index(gui)
        root.insert(index, device)
        root.insert(index, folder)
        tree.write(path)

    # syncthing serve is a monitor process that runs syncthing proper as its child: both go as one process group.
    def start(self):
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(
                ["syncthing", "serve", f"--home={self.home}", "--no-browser", "--no-restart", "--no-upgrade",
                 "--logflags=3"],
                env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

    def wait_started(self, timeout):
        def answers():
            self.check_running()
            try:
                return self.rest("GET", "system/ping", timeout=5).get("ping") == "pong"
            except OSError:  # not listening yet
                return False

        try:
            wait_for(answers, timeout, f"{self.name}'s REST API")
        except AssertionError as late:
            raise AssertionError(f"{late}:\n{self.log_tail()}") from None
        self.check_local_only()

    def check_local_only(self):
        """The configuration in effect, not only the one written: nothing in it reaches past 127.0.0.1."""
        options = self.rest("GET", "config/options")
        loose = {key: options[key] for key in LOCAL_ONLY if str(options[key]).lower() != LOCAL_ONLY[key]}
        for key, value in [("listenAddresses", self.address), *LOCAL_LISTS.values()]:
            if options[key] != [value]:
                loose[key] = options[key]
        if loose:
            raise AssertionError(f"{self.name} would reach past 127.0.0.1: {loose}")

    def check_running(self):
        if self.process.poll() is not None:
            raise AssertionError(f"syncthing {self.name} exited with {self.process.returncode}:\n{self.log_tail()}")

    def rest(self, method, path, timeout=60):
        request = urllib.request.Request(f"http://127.0.0.1:{self.gui_port}/rest/{path}", method=method,
                                         headers={"X-API-Key": self.api_key})
        # The environment's proxy would take 127.0.0.1 requests elsewhere.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=timeout) as answer:
            body = answer.read()
        return json.loads(body) if body.strip() else None

    def in_sync_with(self, peer):
        """Connected to the peer, idle with nothing to pull, and the peer (as far as its index tells) holds all
        that this side holds."""
        connection = self.rest("GET", "system/connections")["connections"].get(peer.device_id, {})
        status = self.rest("GET", f"db/status?folder={FOLDER_ID}")
        completion = self.rest("GET", f"db/completion?folder={FOLDER_ID}&device={peer.device_id}")
        return (connection.get("connected") and status["state"] == "idle" and status["needTotalItems"] == 0
                and status.get("pullErrors", 0) == 0 and completion["completion"] == 100
                and completion["needItems"] == 0 and completion["needDeletes"] == 0, status)

    def stop(self):
        """Asks syncthing to shut down; terminates, then kills, what is left of its process group."""
        if self.process is None:
            return
        if self.process.poll() is None:
            try:
                self.rest("POST", "system/shutdown", timeout=10)
                self.process.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                pass
        for sent in (signal.SIGTERM, signal.SIGKILL):
            if not self.group_alive():
                break
            try:
                os.killpg(self.process.pid, sent)
                wait_for(lambda: not self.group_alive(), 15, f"{self.name} to exit")
            except (ProcessLookupError, AssertionError):
                pass
        self.process.wait()

    def group_alive(self):
        self.process.poll()  # reaps the monitor, which would stay in the group as a zombie
        try:
            os.killpg(self.process.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def log_tail(self, lines=40):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                return "".join(log.readlines()[-lines:])
        except OSError:
            return "(no log)"


def _copy(element):
    return ElementTree.fromstring(ElementTree.tostring(element))


class SyncthingPair:
    """Two syncthing instances that share one folder; a context manager that leaves no process or file behind.

    folders: the shared folder's path on each side. wait_in_sync(): both sides scanned, idle and holding the same
    files. Raises AssertionError (with the instance's log) when an instance fails to start or to sync in time.
    """

    def __init__(self, rescan_seconds=10, start_timeout=60):
        self.rescan_seconds = rescan_seconds
        self.start_timeout = start_timeout
        self.root = None
        self.sides = []

    @property
    def folders(self):
        return tuple(side.folder for side in self.sides)

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="ledgerly-syncthing-")
        try:
            environment = dict(os.environ, HOME=self.root, STNOUPGRADE="1", STNORESTART="1", STNODEFAULTFOLDER="1")
            for proxy in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
                environment.pop(proxy, None)
            ports = free_ports(2 * len(NAMES))
            self.sides = [SyncthingInstance(self.root, name, environment, *ports[2 * i:2 * i + 2])
                          for i, name in enumerate(NAMES)]
            alpha, beta = self.sides
            alpha.configure(beta, self.rescan_seconds)
            beta.configure(alpha, self.rescan_seconds)
            for side in self.sides:
                side.start()
            for side in self.sides:
                side.wait_started(self.start_timeout)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def wait_in_sync(self, timeout=120):
        """Scans both folders now (the watcher waits a moment before it tells), then waits until each side is
        idle, connected, needs nothing and sees the other holding everything, and both agree on the folder."""
        for side in self.sides:
            side.check_running()
            side.rest("POST", f"db/scan?folder={FOLDER_ID}", timeout=timeout)
        seen = {}

        def agreed():
            done = True
            for side, peer in zip(self.sides, reversed(self.sides)):
                side.check_running()
                side_done, seen[side.name] = side.in_sync_with(peer)
                done = done and side_done
            alpha, beta = (seen[name] for name in NAMES)
            keys = ("globalFiles", "globalDirectories", "globalDeleted", "globalBytes", "localFiles", "localBytes")
            return (done and all(alpha[key] == beta[key] for key in keys)
                    and alpha["localFiles"] == alpha["globalFiles"])

        try:
            wait_for(agreed, timeout, "both syncthing instances in sync", interval=0.25)
        except AssertionError as late:
            logs = "\n".join(f"--- {side.name}: {seen.get(side.name)}\n{side.log_tail()}" for side in self.sides)
            raise AssertionError(f"{late}\n{logs}") from None

    def close(self):
        for side in self.sides:
            side.stop()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None
