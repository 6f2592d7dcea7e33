"""A throwaway desktop for end-to-end tests: Xvfb, a window manager and a tray host, with a private home."""

import os
import shutil
import signal
import subprocess
import tempfile
import time


def wait_for(predicate, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}")


class Desktop:
    """Xvfb on a free display, openbox and a tray host, and HOME/XDG folders of its own.

    tray: "xembed" (trayer, an XEmbed system tray), "sni" (xfce4-panel, whose tray is a StatusNotifierItem host;
    run the test inside dbus-run-session) or None (no tray at all, as on GNOME without extensions). accessibility:
    Qt applications show their accessibility tree (AT-SPI) to tests.
    """

    def __init__(self, width=1280, height=800, tray="xembed", accessibility=False):
        self.home = tempfile.mkdtemp(prefix="ledgerly-e2e-")
        self.env = dict(os.environ)
        for name in ("config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.home, name), mode=0o700, exist_ok=True)
        self.env.update(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.home, "config"),
            XDG_DATA_HOME=os.path.join(self.home, "data"),
            XDG_CACHE_HOME=os.path.join(self.home, "cache"),
            XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
            QT_QPA_PLATFORM="xcb",
        )
        if accessibility:  # Qt's tree on the accessibility bus even without a screen reader running
            self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env.pop("LEDGERLY_INFO", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self._processes = []
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as display_pipe:
            display = display_pipe.readline().strip()
        self._processes.append(xvfb)
        self.env["DISPLAY"] = f":{display}"
        self.start(["openbox"])
        if tray == "xembed":
            self.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                        "--transparent", "false", "--tint", "0x3c122c", "--SetDockType", "true"])
            # trayer gives no sign of owning the tray selection that xwininfo or xdotool can read.
            time.sleep(0.5)
        elif tray == "sni":
            if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
                raise RuntimeError("a StatusNotifierItem host needs a session bus: run inside dbus-run-session")
            self.start(["xfce4-panel", "--disable-wm-check"])
            wait_for(self.has_status_notifier_watcher, timeout=30, what="xfce4-panel's StatusNotifierWatcher")
        elif tray is not None:
            raise ValueError(f"unknown tray {tray!r}")

    def has_status_notifier_watcher(self):
        names = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                          "org.freedesktop.DBus.ListNames"]).stdout
        return "org.kde.StatusNotifierWatcher" in names

    def start(self, command, **kwargs):
        kwargs.setdefault("env", self.env)
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self._processes.append(process)
        return process

    def run(self, command, timeout=30, **kwargs):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout, **kwargs)

    # What is on the screen, as xwininfo sees it: (id, name, x, y, width, height) of mapped windows.
    def windows(self):
        out = self.run(["xwininfo", "-root", "-tree"]).stdout
        found = []
        for line in out.splitlines():
            line = line.strip()
            if not line.startswith("0x") or '"' not in line:
                continue
            window_id = line.split()[0]
            name = line.split('"')[1]
            geometry = line.rsplit(None, 2)
            try:
                size, offset = geometry[-2], geometry[-1]
                w, h = size.split("+")[0].split("x")
                x, y = offset.lstrip("+").split("+")
                found.append((window_id, name, int(x), int(y), int(w), int(h)))
            except (ValueError, IndexError):
                continue
        return found

    @property
    def entry_store(self):
        """Where Ledgerly keeps its entries in this desktop's home."""
        return os.path.join(self.env["XDG_DATA_HOME"], "Ledgerly", "Ledgerly.sqlite")

    def tray_icon(self):
        """Ledgerly's icon in the tray, as windows() gives it, or None."""
        icons = [w for w in self.windows() if w[1] == "Ledgerly" and 1 < w[4] <= 32 and w[5] <= 32]
        return icons[0] if icons else None

    def click_tray_icon(self):
        _, _, x, y, w, h = wait_for(self.tray_icon, timeout=60, what="the tray icon")
        self.click(x + w // 2, y + h // 2)

    def is_viewable(self, window_id):
        return "IsViewable" in self.run(["xwininfo", "-id", window_id]).stdout

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)])

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.home, ignore_errors=True)
