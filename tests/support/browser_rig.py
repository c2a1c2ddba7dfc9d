"""The program, Debian's Chromium driven through chromedriver, and a proxy between them that can cut one
connection: what the tests and the benchmark of the page for browsers run against."""

import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import zlib


def missing_peer():
    """Why the browser cannot run here, or None when it can."""
    for tool, package in (("chromium", "chromium"), ("chromedriver", "chromium-driver")):
        if not shutil.which(tool):
            return f"{package} is not installed"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed"
    return None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def png(width, height, seed):
    """A picture of colour bands, different for each seed."""
    rows = []
    for y in range(height):
        row = bytearray(b"\0")
        for x in range(width):
            row += bytes(((x * 255 // width + seed * 53) % 256, (y * 255 // height + seed * 97) % 256,
                          (seed * 41) % 256))
        rows.append(bytes(row))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows)))
            + chunk(b"IEND", b""))


class Server:
    """The built program with an account and a shared folder of its own, headless on a free port, in
    private settings, runtime, cache and temporary folders."""

    def __init__(self, program, user, password):
        self.root = tempfile.mkdtemp(prefix="vp-page-")
        for sub in ("config", "runtime", "tmp", "home", "cache", "share"):
            os.mkdir(os.path.join(self.root, sub))
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.path("config"), XDG_RUNTIME_DIR=self.path("runtime"),
                        XDG_CACHE_HOME=self.path("cache"), TMPDIR=self.path("tmp"), HOME=self.path("home"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.port = free_port()
        self.access_log = self.path("access.log")
        subprocess.run([program, "--user", user, "--password-stdin", "--folder", self.shared(), "--port",
                        str(self.port)], input=password.encode(), env=self.env, cwd=self.root,
                       capture_output=True, timeout=30, check=True)
        self.errors = open(self.path("stderr.log"), "wb")
        self.process = subprocess.Popen([program, "--headless", "--access-log", self.access_log],
                                        env=self.env, cwd=self.root, stdout=subprocess.PIPE,
                                        stderr=self.errors)
        self.lines = []
        self.started = threading.Event()
        threading.Thread(target=self._read_output, daemon=True).start()
        if not self.started.wait(30):
            self.stop()
            raise RuntimeError("the server did not start")

    def _read_output(self):
        for line in self.process.stdout:
            self.lines.append(line.decode("utf-8", "replace"))
            if "Server Start" in self.lines[-1]:
                self.started.set()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def shared(self, *parts):
        return os.path.join(self.root, "share", *parts)

    def access_lines(self):
        with open(self.access_log, encoding="utf-8", errors="replace") as log:
            return log.read().splitlines()

    def stop(self):
        """Ends the server; returns what it wrote on standard error."""
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.errors.close()
        self.process.stdout.close()
        with open(self.path("stderr.log"), encoding="utf-8", errors="replace") as errors:
            text = errors.read()
        shutil.rmtree(self.root, ignore_errors=True)
        return text


class CuttingProxy:
    """Forwards every connection to the server. Armed with cut(), it breaks the next upload parts that
    start at a given byte once part of their body has gone through, and with them every other
    connection it holds, as a Wi-Fi that drops does. It notes every request it forwards."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.requests = []  # (request line, fields in lower case)
        self.cuts = 0
        self._armed = None
        self._open = set()  # the sockets of the connections being forwarded
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def cut(self, range_start, after_bytes, times=1):
        with self._lock:
            self._armed = (range_start, after_bytes, times)

    def stop_cutting(self):
        with self._lock:
            self._armed = None

    def close(self):
        self.listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                upstream = socket.create_connection(("127.0.0.1", self.server_port), timeout=30)
            except OSError:
                client.close()
                continue
            upstream.settimeout(None)
            with self._lock:
                self._open.update((client, upstream))
            ends = [2]  # the direction that ends last closes both sockets
            for pump, source, sink in ((self._forward_requests, client, upstream),
                                       (self._forward_answers, upstream, client)):
                threading.Thread(target=self._pump, args=(pump, source, sink, ends), daemon=True).start()

    def _pump(self, pump, source, sink, ends):
        try:
            pump(source, sink)
        except OSError:
            self._break(source, sink)
        with self._lock:
            ends[0] -= 1
            last = ends[0] == 0
        if last:
            with self._lock:
                self._open.difference_update((source, sink))
            source.close()
            sink.close()

    @staticmethod
    def _break(*sockets):
        for s in sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def _take_header(self, header):
        lines = header.decode("latin-1").split("\r\n")
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name:
                fields[name.strip().lower()] = value.strip()
        self.requests.append((lines[0], fields))
        countdown = None
        with self._lock:
            if (self._armed and lines[0].startswith("POST ")
                    and fields.get("range", "").startswith(f"bytes={self._armed[0]}-")):
                range_start, countdown, times = self._armed
                self._armed = (range_start, countdown, times - 1) if times > 1 else None
                self.cuts += 1
        return int(fields.get("content-length", "0") or 0), countdown

    def _forward_requests(self, client, upstream):
        pending = b""
        body_left = 0
        countdown = None  # body bytes to let through before the cut
        while True:
            data = client.recv(1 << 16)
            if not data:
                break
            pending += data
            while pending:
                if body_left > 0:
                    chunk = pending[:body_left]
                    if countdown is not None and len(chunk) >= countdown:
                        upstream.sendall(chunk[:countdown])
                        time.sleep(0.2)  # the server stores what came before the connection breaks
                        with self._lock:
                            every = list(self._open)
                        self._break(*every)
                        return
                    upstream.sendall(chunk)
                    body_left -= len(chunk)
                    if countdown is not None:
                        countdown -= len(chunk)
                    pending = pending[len(chunk):]
                    continue
                end = pending.find(b"\r\n\r\n")
                if end < 0:
                    break
                header, pending = pending[:end + 4], pending[end + 4:]
                body_left, countdown = self._take_header(header)
                upstream.sendall(header)
        upstream.shutdown(socket.SHUT_WR)

    def _forward_answers(self, upstream, client):
        while True:
            data = upstream.recv(1 << 16)
            if not data:
                break
            client.sendall(data)
        client.shutdown(socket.SHUT_WR)


def start_browser(width=1280, height=800, download_folder=None):
    """Headless Chromium in a fresh profile, driven through chromedriver."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="vp-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", f"--user-data-dir={profile}", f"--window-size={width},{height}"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.profile_folder = profile
    if download_folder:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": download_folder})
    return driver


def stop_browser(driver):
    driver.quit()
    shutil.rmtree(driver.profile_folder, ignore_errors=True)


def wait_for(condition, timeout=20, step=0.05):
    """Polls `condition` until it gives a true value, which is returned; None when time runs out."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(step)
