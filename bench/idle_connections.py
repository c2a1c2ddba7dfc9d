#!/usr/bin/env python3
"""Resident memory of a server holding idle keep-alive connections.

Reads the summed VmRSS of the server's processes (--pids), opens COUNT connections to 127.0.0.1:PORT,
makes one authenticated keep-alive GET on each, reads each whole answer and keeps the connections open,
waits --settle seconds, reads the VmRSS again and closes them all. The server drops a connection idle
for 10 s, so everything happens well within that.

With --latency N, a normal client then makes N requests on one more keep-alive connection while the
others stay open, and the line ends with the median time of one request in ms.

Prints one line: "<rss before KiB> <rss after KiB> <connections still open> [<median ms>]".

usage: idle_connections.py PORT PATH BASIC_CREDENTIALS --pids PID... [--count 100] [--settle 1] [--latency N]
"""
import argparse
import resource
import select
import socket
import statistics
import time

TIMEOUT = 5.0


def read_response(sock):
    """Reads one answer with a Content-Length body; returns its status code."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the header ended")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError("closed before the body ended")
        body += chunk
    return status


def still_open(sock):
    # poll, not select: select cannot watch a descriptor above 1023.
    poller = select.poll()
    poller.register(sock, select.POLLIN)
    if not poller.poll(0):
        return True
    try:
        return sock.recv(1, socket.MSG_PEEK) != b""
    except OSError:
        return False


def rss_kib(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
    return total


def latency_ms(port, request, count):
    """The median time of one request and its answer on a keep-alive connection."""
    times = []
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as sock:
        for _ in range(count):
            start = time.perf_counter()
            sock.sendall(request)
            read_response(sock)
            times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("path")
    parser.add_argument("credentials", help="base64 of user:password")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--pids", type=int, nargs="+", required=True)
    parser.add_argument("--settle", type=float, default=1.0)
    parser.add_argument("--latency", type=int, default=0)
    args = parser.parse_args()
    # One descriptor a connection, and some to spare.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = min(hard, max(soft, args.count + 64))
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))

    request = (f"GET {args.path} HTTP/1.1\r\nHost: 127.0.0.1:{args.port}\r\n"
               f"Authorization: Basic {args.credentials}\r\nConnection: keep-alive\r\n\r\n").encode()
    sockets = []
    before = rss_kib(args.pids)
    try:
        for _ in range(args.count):
            sock = socket.create_connection(("127.0.0.1", args.port), timeout=TIMEOUT)
            sock.sendall(request)
            status = read_response(sock)
            if status != 200:
                raise RuntimeError(f"status {status}")
            sockets.append(sock)
        time.sleep(args.settle)
        after = rss_kib(args.pids)
        fields = [before, after, sum(still_open(s) for s in sockets)]
        if args.latency:
            fields.append(f"{latency_ms(args.port, request, args.latency):.2f}")
        print(*fields, flush=True)
    finally:
        for sock in sockets:
            sock.close()


if __name__ == "__main__":
    main()
