#!/usr/bin/env python3
"""A phone opening a folder of photos: the folder's listing, then the 48 x 48 thumbnail of every picture
in it over CONNECTIONS keep-alive connections at once. Prints the seconds to the last byte, the number of
thumbnails received and the bytes of the first one.

Usage: folder_visit.py PORT FOLDER [CONNECTIONS]   (the account u / pw)
"""
import base64
import http.client
import re
import sys
import threading
import time

AUTH = {"Authorization": "Basic " + base64.b64encode(b"u:pw").decode(), "Connection": "keep-alive"}


def get(connection, path):
    connection.request("GET", path, headers=AUTH)
    response = connection.getresponse()
    body = response.read()
    if response.status != 200:
        raise SystemExit(f"folder_visit: {path} answered {response.status}")
    return body


def main():
    port, folder = int(sys.argv[1]), sys.argv[2].strip("/")
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    start = time.monotonic()
    listing = get(http.client.HTTPConnection("127.0.0.1", port), f"/{folder}/.dir").decode()
    names = [n for n in re.findall(r"<name>([^<]*)</name>", listing) if n.lower().endswith(".jpg")]
    sizes = {}

    def fetch(share):
        connection = http.client.HTTPConnection("127.0.0.1", port)
        for name in share:
            sizes[name] = len(get(connection, f"/{folder}/.thumbnail/{name}"))

    threads = [threading.Thread(target=fetch, args=(names[i::count],)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.monotonic() - start
    first = sizes[sorted(sizes)[0]] if sizes else 0
    print(f"{seconds:.3f} {len(sizes)} {first}")


main()
