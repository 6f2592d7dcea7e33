"""The two Syncthing instances the sync end-to-end test stands on: a file written on one side reaches the other by
the filesystem watcher alone, files written on both sides at once end on both without conflict copies, and
neither instance holds a socket past 127.0.0.1.

Exits 77 (skipped) when syncthing is not installed, except under CI (CI set), where that is a failure.
"""

import os
import shutil
import sys
import unittest

from syncthing_pair import SyncthingPair, wait_for

SYNCTHING = shutil.which("syncthing")

# /proc/net addresses as the kernel writes them: 127.0.0.1 in IPv4, mapped into IPv6, and ::1.
LOOPBACK = {"0100007F", "0000000000000000FFFF00000100007F", "00000000000000000000000001000000"}


def write_atomically(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".part", path)


def read(path):
    try:
        with open(path, encoding="utf-8") as source:
            return source.read()
    except FileNotFoundError:
        return None


def inet_sockets(pid):
    """(table, local address, remote address) of each IPv4 and IPv6 socket the process and its children hold."""
    pids = [pid]
    for thread in os.listdir(f"/proc/{pid}/task"):  # each thread lists the children it started
        with open(f"/proc/{pid}/task/{thread}/children", encoding="ascii") as children:
            pids += map(int, children.read().split())
    inodes = set()
    for each in pids:
        for fd in os.listdir(f"/proc/{each}/fd"):
            try:
                target = os.readlink(f"/proc/{each}/fd/{fd}")
            except FileNotFoundError:  # closed while listed
                continue
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
    found = []
    for table in ("tcp", "tcp6", "udp", "udp6"):
        with open(f"/proc/{pid}/net/{table}", encoding="ascii") as entries:
            next(entries)
            found += [(table, fields[1], fields[2]) for fields in map(str.split, entries) if fields[9] in inodes]
    return found


class SyncthingPairTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not SYNCTHING:
            raise AssertionError("syncthing is missing; run scripts/bootstrap --test")
        cls.pair = SyncthingPair()
        cls.pair.__enter__()
        cls.addClassCleanup(cls.pair.close)

    def test_a_file_written_on_one_side_appears_on_the_other(self):
        # No scan asked for: the watcher and the rescan interval are what a running application relies on.
        for source, target in ((0, 1), (1, 0)):
            with self.subTest(source=source):
                name = os.path.join("Ledgerly", f"device-{source}", "00000001.change")
                text = f"written on side {source}\n"
                write_atomically(os.path.join(self.pair.folders[source], name), text)
                wait_for(lambda: read(os.path.join(self.pair.folders[target], name)) == text, 90,
                         f"{name} on side {target}")

    def test_files_written_on_both_sides_at_once_end_on_both(self):
        written = {}
        for side, folder in enumerate(self.pair.folders):
            for number in range(1, 4):
                name = os.path.join("Ledgerly", f"both-{side}", f"{number:08}.change")
                written[name] = f"change {number} of side {side}\n" * number
                write_atomically(os.path.join(folder, name), written[name])
        self.pair.wait_in_sync()
        for folder in self.pair.folders:
            self.assertEqual({name: read(os.path.join(folder, name)) for name in written}, written)
            names = [name for _, _, files in os.walk(folder) for name in files]
            self.assertFalse([name for name in names if ".sync-conflict-" in name], folder)

    def test_nothing_listens_or_connects_past_loopback(self):
        self.pair.wait_in_sync()
        for side in self.pair.sides:
            sockets = inet_sockets(side.process.pid)
            local_ports = {int(local.rsplit(":", 1)[1], 16) for _, local, _ in sockets}
            # Not vacuous: the REST API and the sync listener are among them.
            self.assertLessEqual({side.gui_port, side.listen_port}, local_ports, sockets)
            for table, local, remote in sockets:
                local_host, remote_host = local.rsplit(":", 1)[0], remote.rsplit(":", 1)[0]
                self.assertIn(local_host, LOOPBACK, (side.name, table, local, remote))
                self.assertTrue(remote_host in LOOPBACK or set(remote_host) == {"0"}, (side.name, table, remote))


if __name__ == "__main__":
    if not SYNCTHING and not os.environ.get("CI"):
        print("skipped: syncthing is missing; run scripts/bootstrap --test")
        sys.exit(77)
    unittest.main()
