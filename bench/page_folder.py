#!/usr/bin/python3
"""How long the page for browsers takes to show a folder, in headless Chromium on this machine, beside
nginx serving the same folder to the same browser in the same run.

  a. a folder of 1,000 files: ours until the page shows every row (listing fetched, parsed and drawn);
     nginx's autoindex page until it has loaded.
  b. a folder of 200 camera photos (4000 x 3000 JPEGs with their EXIF preview), the server's thumbnail
     cache warm (every visit after the first): ours until the listing is drawn and every thumbnail on the
     first screen has arrived; nginx: a static page of the same 200 pictures as lazily loaded <img>
     tiles of the same size, until every picture on the first screen has been decoded and drawn.
  c. the same on a first visit: our server restarted with an empty thumbnail cache before each run.

Every figure is the median (min-max) of BENCH_RUNS (5) runs, ours and nginx taking turns; the browser's
own cache is off, so each run fetches everything again. The page's size is printed too.

Usage: bench/page_folder.py [PROGRAM]   (default: build-bench/bin/VellumportServer, built when missing)
Needs: scripts/install-deps --test --bench (chromium, chromium-driver, python3-selenium, nginx,
libvips-dev for the photos)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH)
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import browser_rig  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "5"))
USER, PASSWORD = "u", "pw"


def log(text):
    print("== " + text, file=sys.stderr, flush=True)


def release_build():
    program = os.path.join(REPO, "build-bench", "bin", "VellumportServer")
    if not os.path.exists(program):
        log("building the server (release) in build-bench")
        subprocess.run(["cmake", "-S", REPO, "-B", os.path.join(REPO, "build-bench"), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DVELLUMPORT_TESTS=OFF", "-DVELLUMPORT_SANITIZE=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", os.path.join(REPO, "build-bench"), "-j2", "--target",
                        "VellumportServer"], check=True, stdout=subprocess.DEVNULL)
    return program


def make_folders(share, work):
    os.makedirs(os.path.join(share, "files"))
    for i in range(1000):
        with open(os.path.join(share, "files", f"document {i:04}.txt"), "wb") as f:
            f.write(b"x" * (i % 97))
    log("making 200 camera-like 4000 x 3000 JPEGs")
    tool = os.path.join(work, "camera_jpegs")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vips-cpp"], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["c++", "-std=c++20", "-O2", "-o", tool, os.path.join(BENCH, "camera_jpegs.cpp")] + flags,
                   check=True)
    subprocess.run([tool, os.path.join(work, "photos"), "200"], check=True, stdout=subprocess.DEVNULL)
    shutil.move(os.path.join(work, "photos", "with"), os.path.join(share, "photos"))
    return sorted(os.listdir(os.path.join(share, "photos")))


def start_nginx(work, share, photos):
    """nginx with autoindex over the same folder, and a gallery page of the same photos beside it."""
    prefix = os.path.join(work, "nginx")
    os.makedirs(os.path.join(prefix, "pages"))
    tiles = "".join(f'<li><img loading="lazy" width="48" height="48" alt="" src="/photos/{name}">{name}</li>'
                    for name in photos)
    with open(os.path.join(prefix, "pages", "gallery.html"), "w") as f:
        f.write("<!DOCTYPE html><meta charset=utf-8><title>photos</title><style>"
                "ul{list-style:none;display:grid;grid-template-columns:repeat(auto-fill,minmax(112px,1fr));gap:10px}"
                "img{display:block;width:100%;height:auto;aspect-ratio:1;object-fit:cover}</style>"
                f"<ul>{tiles}</ul>")
    port = browser_rig.free_port()
    user = f"user {os.popen('id -un').read().strip()};" if os.geteuid() == 0 else ""
    with open(os.path.join(prefix, "nginx.conf"), "w") as f:
        f.write(f"""{user}
worker_processes 2;
daemon off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    sendfile on;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    types {{ text/html html; image/jpeg jpg; }}
    server {{
        listen 127.0.0.1:{port};
        root {share};
        autoindex on;
        location = /gallery.html {{ root {prefix}/pages; }}
    }}
}}
""")
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    process = subprocess.Popen([nginx, "-p", prefix, "-e", os.path.join(prefix, "error.log"), "-c",
                                os.path.join(prefix, "nginx.conf")], stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return process, port


FIRST_SCREEN_LOADED = (
    "const shown = Array.from(document.images).filter(i => { const r = i.getBoundingClientRect();"
    " return r.bottom > 0 && r.top < innerHeight; });"
    "return shown.length > 0 && shown.every(i => i.complete && i.naturalWidth > 0)")


def timed_visit(driver, url, condition):
    """Seconds from asking for `url` until `condition` (JavaScript) holds."""
    start = time.monotonic()
    driver.get(url)
    if not browser_rig.wait_for(lambda: driver.execute_script(condition), timeout=120, step=0.005):
        raise RuntimeError(f"{url} never showed what it should")
    return time.monotonic() - start


def page_document(port):
    """The page's document as the server sends it."""
    import base64
    import urllib.request
    request = urllib.request.Request(f"http://127.0.0.1:{port}/", headers={
        "Accept": "text/html", "Authorization": "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()})
    with urllib.request.urlopen(request, timeout=10) as response:
        return response.read()


def summary(values):
    return f"{statistics.median(values) * 1000:7.0f} ({min(values) * 1000:.0f}-{max(values) * 1000:.0f})"


def main():
    why = browser_rig.missing_peer()
    if why or not (shutil.which("nginx") or os.path.exists("/usr/sbin/nginx")):
        print(f"page_folder: {why or 'nginx is not installed'} (scripts/install-deps --test --bench)",
              file=sys.stderr)
        sys.exit(3)
    program = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else release_build()
    work = tempfile.mkdtemp(prefix="vp-page-bench-")
    server = browser_rig.Server(program, USER, PASSWORD)
    nginx = None
    driver = None
    try:
        photos = make_folders(server.shared(), work)
        nginx, nginx_port = start_nginx(work, server.shared(), photos)
        driver = browser_rig.start_browser(1280, 800)
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        ours = f"http://{USER}:{PASSWORD}@127.0.0.1:{{port}}"
        peer = f"http://127.0.0.1:{nginx_port}"
        listed = "return document.getElementById('status').textContent.startsWith('{} items')"
        # One visit each before measuring: the browser's start, the login and the thumbnails of b.
        timed_visit(driver, ours.format(port=server.port) + "/photos/", listed.format(200) + " && (() => {"
                    + FIRST_SCREEN_LOADED + "})()")
        page_size = len(page_document(server.port))
        figures = {key: [] for key in ("a ours", "a nginx", "b ours", "b nginx", "c ours", "c nginx")}
        for run in range(RUNS):
            log(f"run {run + 1} of {RUNS}")
            figures["a ours"].append(timed_visit(driver, ours.format(port=server.port) + "/files/", listed.format(1000)))
            figures["a nginx"].append(timed_visit(driver, peer + "/files/",
                                                  "return document.querySelectorAll('a').length >= 1001"))
            pictures_shown = listed.format(200) + " && (() => {" + FIRST_SCREEN_LOADED + "})()"
            figures["b ours"].append(timed_visit(driver, ours.format(port=server.port) + "/photos/", pictures_shown))
            figures["b nginx"].append(timed_visit(driver, peer + "/gallery.html", FIRST_SCREEN_LOADED))
            # A first visit: the same server restarted with an empty thumbnail cache.
            server.process.terminate()
            server.process.wait(10)
            shutil.rmtree(server.path("cache"), ignore_errors=True)
            server.process = subprocess.Popen([program, "--headless"], env=server.env, cwd=server.root,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            browser_rig.wait_for(lambda: subprocess.run(
                ["curl", "-sf", "-o", "/dev/null", "-u", f"{USER}:{PASSWORD}",
                 f"http://127.0.0.1:{server.port}/.dir"]).returncode == 0, 15)
            figures["c ours"].append(timed_visit(driver, ours.format(port=server.port) + "/photos/", pictures_shown))
            figures["c nginx"].append(timed_visit(driver, peer + "/gallery.html", FIRST_SCREEN_LOADED))
    finally:
        if driver:
            browser_rig.stop_browser(driver)
        if nginx:
            nginx.terminate()
            nginx.wait(10)
        server.process.terminate()
        server.process.wait(10)
        shutil.rmtree(server.root, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)

    chromium = subprocess.run(["chromium", "--version"], capture_output=True, text=True).stdout.strip()
    print(f"The page for browsers, {chromium} headless at 1280 x 800, {os.cpu_count()} cores, loopback; "
          f"median (min-max) of {RUNS} alternating runs, in ms")
    print(f"page: {page_size} bytes, one document with its style and script")
    print(f"{'':44} {'ours':>20} {'nginx':>20} {'ratio':>7}")
    rows = (("a. folder of 1,000 files shown", "a"), ("b. 200 photos, first screen, cache warm", "b"),
            ("c. 200 photos, first screen, first visit", "c"))
    for label, key in rows:
        ratios = [o / p for o, p in zip(figures[key + " ours"], figures[key + " nginx"])]
        print(f"{label:44} {summary(figures[key + ' ours']):>20} {summary(figures[key + ' nginx']):>20} "
              f"{statistics.median(ratios):7.2f}")


if __name__ == "__main__":
    main()
