"""Several ledgerly processes started at the same moment, as a double-click on a launcher or a desktop that
opens two ledgerly: links at once does: exactly one of them becomes the running instance, every other one hands
its request over and exits 0, and none runs a second instance on the store.

    launch_race_test.py LEDGERLY
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

LEDGERLY = os.environ.get("LEDGERLY_BINARY") or sys.argv.pop(1)
LAUNCHES = 5
ROUNDS = 4


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


class LaunchRaceTest(unittest.TestCase):
    def environment(self, home):
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ)
        env.update(
            {
                "HOME": home,
                "XDG_RUNTIME_DIR": runtime,
                "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config"),
                "XDG_CACHE_HOME": os.path.join(home, "cache"),
                # No display and no session bus: the panel becomes a window of the offscreen platform, tokens
                # stay in memory.
                "QT_QPA_PLATFORM": "offscreen",
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(home, "no-bus"),
            }
        )
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def test_one_of_several_simultaneous_launches_runs(self):
        for round_number in range(ROUNDS):
            with self.subTest(round=round_number), tempfile.TemporaryDirectory() as home:
                env = self.environment(home)
                launches = [
                    subprocess.Popen([LEDGERLY], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                    for _ in range(LAUNCHES)
                ]
                try:
                    wait_for(
                        lambda: sum(p.poll() is not None for p in launches) >= LAUNCHES - 1,
                        timeout=60,
                        what="all but one launch to hand over and exit",
                    )
                    running = [p for p in launches if p.poll() is None]
                    self.assertEqual(len(running), 1, "exactly one launch keeps running")
                    for finished in launches:
                        if finished is not running[0]:
                            _, errors = finished.communicate()
                            self.assertEqual(finished.returncode, 0, errors)

                    # A later launch still reaches the one that runs.
                    later = subprocess.run([LEDGERLY], env=env, capture_output=True, text=True, timeout=60)
                    self.assertEqual(later.returncode, 0, later.stderr)
                    self.assertIsNone(running[0].poll())

                    running[0].send_signal(signal.SIGTERM)
                    _, errors = running[0].communicate(timeout=30)
                    self.assertEqual(running[0].returncode, 0, errors)
                finally:
                    for p in launches:
                        if p.poll() is None:
                            p.kill()
                            p.wait()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
