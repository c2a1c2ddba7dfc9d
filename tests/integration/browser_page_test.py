"""The page for browsers in a real browser: headless Chromium against the built program, through a proxy
that can cut a connection. Usage: browser_page_test.py PROGRAM"""

import base64
import os
import re
import sys
import tempfile
import threading
import time
import unittest
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import browser_rig  # noqa: E402

SKIP_CODE = 77
USER, PASSWORD = "alice", "pass:word"
PART_SIZE = 4 * 1024 * 1024
HOSTILE = ["<img src=x onerror=alert(1)>.jpg", "\"'><script>window.pwned=1<script>.txt",
           "<svg onload=alert(3)>"]


class BrowserPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = browser_rig.Server(PROGRAM, USER, PASSWORD)
        cls.proxy = browser_rig.CuttingProxy(cls.server.port)
        cls.downloads = tempfile.mkdtemp(prefix="vp-downloads-")
        cls.make_share()
        cls.browser = browser_rig.start_browser(download_folder=cls.downloads)
        cls.origin = f"http://127.0.0.1:{cls.proxy.port}"
        # The browser's own login: credentials in the address, kept for every later request of the page.
        cls.browser.get(f"http://{USER}:{PASSWORD.replace(':', '%3A')}@127.0.0.1:{cls.proxy.port}/")
        cls.wait_for_listing()

    @classmethod
    def tearDownClass(cls):
        browser_rig.stop_browser(cls.browser)
        cls.proxy.close()
        errors = cls.server.stop()
        if "Sanitizer" in errors or "runtime error" in errors:
            raise AssertionError("the server reported:\n" + errors)

    @classmethod
    def make_share(cls):
        os.makedirs(cls.server.shared("photos"))
        os.makedirs(cls.server.shared("docs"))
        os.makedirs(cls.server.shared("hostile", HOSTILE[2]))
        for i in range(6):
            path = cls.server.shared("photos", f"picture {i}.png")
            with open(path, "wb") as f:
                f.write(browser_rig.png(160, 120, i))
            os.utime(path, (1700000000 + i * 86400,) * 2)  # a newer picture each day
        cls.report = os.urandom(300000)
        with open(cls.server.shared("docs", "report 1.bin"), "wb") as f:
            f.write(cls.report)
        with open(cls.server.shared("hostile", HOSTILE[0]), "wb") as f:
            f.write(browser_rig.png(64, 64, 9))
        with open(cls.server.shared("hostile", HOSTILE[1]), "wb") as f:
            f.write(b"text")

    @classmethod
    def wait_for_listing(cls):
        def shown():
            text = cls.browser.find_element("id", "status").text
            return text if "item" in text or "could not" in text or "empty" in text else None
        return browser_rig.wait_for(shown)

    def open_folder(self, path):
        self.browser.get(self.origin + path)
        return self.wait_for_listing()

    def texts(self, selector):
        return self.browser.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0]), e => e.textContent)", selector)

    def test_browses_into_a_folder_and_its_thumbnails_appear(self):
        status = self.open_folder("/")
        self.assertEqual(status, "4 items: 4 folders")
        self.assertEqual(self.texts("#folders .name"), ["docs", "hostile", "photos", "upload"])
        self.browser.find_element("link text", "photos").click()
        self.assertTrue(browser_rig.wait_for(lambda: self.browser.current_url.endswith("/photos/")))
        self.assertEqual(self.wait_for_listing(), "6 items: 6 pictures")
        loaded = browser_rig.wait_for(lambda: self.browser.execute_script(
            "const images = document.querySelectorAll('#pictures img');"
            "return images.length === 6 && Array.from(images).every(i => i.complete && i.naturalWidth === 48)"))
        self.assertTrue(loaded, "every thumbnail arrives as the server's 48 x 48 picture")
        self.assertEqual(self.texts("#pictures .caption"), [f"picture {i}.png" for i in range(6)])
        self.assertEqual(self.texts(".crumbs > *"), ["Shared folder", "/", "photos"])
        # Newest first by date.
        self.browser.execute_script("const s = document.getElementById('sort'); s.value = 'date';"
                                    "s.dispatchEvent(new Event('change'))")
        self.assertEqual(self.texts("#pictures .caption"), [f"picture {i}.png" for i in reversed(range(6))])
        # Back to the shared folder through the breadcrumbs.
        self.browser.find_element("link text", "Shared folder").click()
        self.assertEqual(self.wait_for_listing(), "4 items: 4 folders")

    def test_a_picture_opens_at_its_large_size_with_previous_and_next(self):
        self.open_folder("/photos/")
        self.browser.find_elements("css selector", "#pictures a")[1].click()
        viewer = self.browser.find_element("id", "viewer")
        self.assertTrue(viewer.is_displayed())
        shown = browser_rig.wait_for(lambda: self.browser.execute_script(
            "const i = document.getElementById('viewer-image');"
            "return i.complete && i.naturalWidth > 0 && [i.naturalWidth, i.naturalHeight, i.src]"))
        self.assertEqual(shown, [160, 120, self.origin + "/photos/.large/picture%201.png"])
        self.assertEqual(self.browser.find_element("id", "viewer-original").get_attribute("href"),
                         self.origin + "/photos/picture%201.png")
        self.browser.find_element("id", "viewer-next").click()
        self.assertIn("picture 2.png", self.browser.find_element("id", "viewer-name").text)
        from selenium.webdriver.common.keys import Keys
        self.browser.find_element("tag name", "body").send_keys(Keys.ARROW_LEFT)
        self.assertIn("picture 1.png", self.browser.find_element("id", "viewer-name").text)
        self.browser.find_element("tag name", "body").send_keys(Keys.ESCAPE)
        self.assertFalse(viewer.is_displayed())

    def test_a_file_downloads_under_its_own_name_with_its_bytes(self):
        self.open_folder("/docs/")
        self.browser.find_element("css selector", "#files a.get").click()
        target = os.path.join(self.downloads, "report 1.bin")
        self.assertTrue(browser_rig.wait_for(
            lambda: os.path.exists(target) and not any(n.endswith(".crdownload") for n in os.listdir(self.downloads))))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), self.report)

    def test_an_upload_goes_in_parts_and_a_cut_part_is_sent_again(self):
        self.open_folder("/upload/")
        content = os.urandom(20 * 1024 * 1024)
        folder = tempfile.mkdtemp(prefix="vp-upload-")
        source = os.path.join(folder, "video 1.bin")
        with open(source, "wb") as f:
            f.write(content)
        empty = os.path.join(folder, "empty.txt")  # several files at once, one without a byte
        open(empty, "wb").close()
        # The second part's connection breaks after 1 MiB of its body until the page shows that it sends
        # the part again: the browser itself sends a request again when a connection it had kept open
        # fails (once for each of its idle connections, at most six), the page has to after that.
        self.proxy.cut(PART_SIZE, 1024 * 1024, times=7)
        before = len(self.proxy.requests)
        field = self.browser.find_element("id", "upload-input")
        self.browser.execute_script("arguments[0].hidden = false", field)
        field.send_keys(source + "\n" + empty)
        seen = []
        def retrying():
            seen.append(self.texts("#uploads-list .state"))
            return "trying again" in str(seen[-1])
        self.assertTrue(browser_rig.wait_for(retrying, 30), f"the page sends the part again itself; seen {seen[-3:]}")
        self.proxy.stop_cutting()
        summary = browser_rig.wait_for(
            lambda: "2 of 2 files uploaded" in self.browser.find_element("id", "uploads-summary").text, 60)
        self.assertTrue(summary, self.browser.find_element("id", "uploads-list").text)
        with open(self.server.shared("upload", "video 1.bin"), "rb") as f:
            self.assertTrue(f.read() == content, "the stored file holds the bytes sent")
        self.assertEqual(os.path.getsize(self.server.shared("upload", "empty.txt")), 0)
        self.assertGreaterEqual(self.proxy.cuts, 2)
        parts = [fields["range"] for line, fields in self.proxy.requests[before:]
                 if line.startswith("POST /upload/video%201.bin ")]
        expected = [f"bytes={s}-{min(s + PART_SIZE, len(content)) - 1};total={len(content)}"
                    for s in range(0, len(content), PART_SIZE)]
        self.assertEqual([p for i, p in enumerate(parts) if i == 0 or parts[i - 1] != p], expected,
                         "the parts in order, the cut one sent again until it arrived")
        # The page shows the new file once the upload is over.
        self.assertTrue(browser_rig.wait_for(lambda: "video 1.bin" in self.texts("#files .name")))
        self.assertTrue(browser_rig.wait_for(lambda: any("video 1.bin" in line for line in self.server.lines)),
                        "the log shows the upload as for a phone")

    def test_hostile_names_are_shown_as_text_and_run_nothing(self):
        self.assertEqual(self.open_folder("/hostile/"), "3 items: 1 folder, 1 picture, 1 file")
        self.assertEqual(self.texts("#folders .name"), [HOSTILE[2]])
        self.assertEqual(self.texts("#pictures .caption"), [HOSTILE[0]])
        self.assertEqual(self.texts("#files .name"), [HOSTILE[1]])
        injected = self.browser.execute_script(
            "return [document.querySelectorAll('img[src=\"x\"], svg, main script, header script').length,"
            " document.scripts.length, typeof window.pwned]")
        self.assertEqual(injected, [0, 1, "undefined"])
        self.assertTrue(browser_rig.wait_for(lambda: self.browser.execute_script(
            "const i = document.querySelector('#pictures img'); return i.complete && i.naturalWidth === 48")))
        # The folder with the hostile name opens too, and its name stays text in the breadcrumbs.
        self.browser.find_element("css selector", "#folders a").click()
        self.assertEqual(self.wait_for_listing(), "This folder is empty.")
        self.assertEqual(self.texts(".crumbs .here"), [HOSTILE[2]])
        # Were a name ever taken as markup, the page's policy would still run no inline code.
        self.browser.execute_script(
            "document.body.insertAdjacentHTML('beforeend', '<img src=x onerror=\"window.ran = 1\">');"
            "const s = document.createElement('script'); s.textContent = 'window.ran = 2';"
            "document.body.append(s)")
        time.sleep(0.5)
        self.assertEqual(self.browser.execute_script("return typeof window.ran"), "undefined")
        from selenium.common.exceptions import NoAlertPresentException
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text

    def test_a_post_from_another_sites_page_is_refused(self):
        class Attacker(BaseHTTPRequestHandler):
            target = self.origin + "/upload/evil.txt"

            def do_GET(self):
                page = ("<!DOCTYPE html><title>other site</title><script>"
                        f"fetch('{self.target}', {{method: 'POST', body: 'x', mode: 'no-cors', credentials: 'include'}})"
                        ".finally(() => {{ document.title = 'sent'; }});</script>").encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *arguments):
                pass

        other = ThreadingHTTPServer(("127.0.0.1", 0), Attacker)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        try:
            self.browser.get(f"http://127.0.0.1:{other.server_address[1]}/")
            self.assertTrue(browser_rig.wait_for(lambda: self.browser.title == "sent"))
        finally:
            other.shutdown()
            other.server_close()
        refused = [line for line in self.server.access_lines() if "POST /upload/evil.txt" in line]
        self.assertEqual(len(refused), 1, self.server.access_lines())
        self.assertIn('" 403 ', refused[0])
        self.assertFalse(os.path.exists(self.server.shared("upload", "evil.txt")))
        self.assertFalse(os.path.exists(self.server.shared(".tmp", "evil.txt.part")))

    def test_the_page_is_sent_with_its_policy(self):
        request = urllib.request.Request(self.origin + "/photos/", headers={
            "Accept": "text/html", "Authorization": "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()})
        with urllib.request.urlopen(request, timeout=10) as response:
            policy = response.headers["Content-Security-Policy"]
            self.assertEqual(response.headers["X-Content-Type-Options"], "nosniff")
            self.assertEqual(response.headers["Content-Type"], "text/html; charset=utf-8")
            body = response.read()
        self.assertIn("default-src 'none'", policy)
        self.assertIn("frame-ancestors 'none'", policy)
        self.assertNotIn("unsafe", policy)
        # Nothing is loaded from elsewhere: no address with a host of its own, no style sheet import.
        self.assertIsNone(re.search(rb"""(src|href|action)\s*=\s*["']?(https?:)?//""", body))
        self.assertNotIn(b"@import", body)
        self.assertNotIn(b"url(", body)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: browser_page_test.py PROGRAM")
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    why = browser_rig.missing_peer()
    if why:
        print(f"skipped: {why}")
        sys.exit(SKIP_CODE)
    unittest.main(verbosity=2)
