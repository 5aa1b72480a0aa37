#!/usr/bin/env python3
"""A DHCP server that says what it is told: every DISCOVER gets an OFFER and every REQUEST an
ACK built from the JSON object in the file named by argv[1], read again for each reply, so a
test can hand a client any lease (hostile ones included) and change it between renewals.

Keys: ip, subnet, router (list), dns (list), lease (seconds), routes (option 33, list of
[destination, gateway]), classless (option 121, list of ["a.b.c.d/len", gateway]). Replies go
out as broadcasts on the interface argv[2] from the address argv[3]; each is logged to
standard output as "ACK <ip>" or "OFFER <ip>".
"""
import json
import socket
import struct
import sys

SO_BINDTODEVICE = 25
MAGIC = b"\x63\x82\x53\x63"


def aton(text):
    return socket.inet_aton(text)


def option(code, value):
    return bytes([code, len(value)]) + value


def classless(routes):
    out = b""
    for prefix, gateway in routes:
        dest, length = prefix.split("/")
        length = int(length)
        out += bytes([length]) + aton(dest)[: (length + 7) // 8] + aton(gateway)
    return out


def options_of(packet):
    found, i = {}, 240
    while i < len(packet) and packet[i] != 255:
        if packet[i] == 0:
            i += 1
            continue
        code, size = packet[i], packet[i + 1]
        found[code] = packet[i + 2 : i + 2 + size]
        i += 2 + size
    return found


def reply(request, kind, lease, server):
    head = struct.pack("!BBBB", 2, 1, 6, 0) + request[4:8] + b"\0\0" + request[10:12]
    head += request[12:16] + aton(lease["ip"]) + aton(server) + b"\0" * 4 + request[28:44]
    out = head + b"\0" * 192 + MAGIC
    out += option(53, bytes([kind])) + option(54, aton(server))
    out += option(51, struct.pack("!I", int(lease.get("lease", 3600))))
    if "subnet" in lease:
        out += option(1, aton(lease["subnet"]))
    if "router" in lease:
        out += option(3, b"".join(aton(r) for r in lease["router"]))
    if "dns" in lease:
        out += option(6, b"".join(aton(d) for d in lease["dns"]))
    if "routes" in lease:
        out += option(33, b"".join(aton(d) + aton(g) for d, g in lease["routes"]))
    if "classless" in lease:
        out += option(121, classless(lease["classless"]))
    return out + b"\xff"


def main():
    offer_file, ifname, server = sys.argv[1], sys.argv[2], sys.argv[3]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.setsockopt(socket.SOL_SOCKET, SO_BINDTODEVICE, ifname.encode())
    s.bind(("0.0.0.0", 67))
    while True:
        packet, _ = s.recvfrom(4096)
        if len(packet) < 240 or packet[0] != 1 or packet[236:240] != MAGIC:
            continue
        kind = {1: 2, 3: 5}.get(options_of(packet).get(53, b"\0")[0])
        if not kind:
            continue
        with open(offer_file) as f:
            lease = json.load(f)
        s.sendto(reply(packet, kind, lease, server), ("255.255.255.255", 68))
        print("OFFER" if kind == 2 else "ACK", lease["ip"], flush=True)


if __name__ == "__main__":
    main()
