#!/usr/bin/env python3
"""STUN (RFC 5389) Binding responder for test routers: answers from the same socket with
XOR-MAPPED-ADDRESS = the request's source address. CHANGE-REQUEST is ignored, so the router
concludes that it sits behind no restrictive NAT and forwards ports normally."""
import socket, struct, sys
bind = sys.argv[1] if len(sys.argv) > 1 else "0.0.0.0"
port = int(sys.argv[2]) if len(sys.argv) > 2 else 3478
MAGIC = 0x2112A442
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((bind, port))
print(f"STUN on {bind}:{port}", flush=True)
while True:
    data, (ip, sport) = s.recvfrom(2048)
    if len(data) < 20 or data[0:2] != b"\x00\x01":
        continue
    tid = data[8:20]
    xport = sport ^ (MAGIC >> 16)
    xip = struct.unpack("!I", socket.inet_aton(ip))[0] ^ MAGIC
    attr = struct.pack("!HHBBHI", 0x0020, 8, 0, 1, xport, xip)
    s.sendto(struct.pack("!HHI", 0x0101, len(attr), MAGIC) + tid + attr, (ip, sport))
