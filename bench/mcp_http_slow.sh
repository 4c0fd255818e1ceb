#!/usr/bin/env bash
# The HTTP listener under hostile peers, against a real `tavrin serve` on 127.0.0.1 with an
# empty home folder: a good client's ping latency (median of five, each given up after 20 s)
# alone and while 200 slow peers each send one byte of a request head a second, with the
# server's resident memory; then the memory while 64 peers hold unfinished 4 MiB heads and
# after they have left.
#   bench/mcp_http_slow.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
tavrin=$(realpath "$build/tavrin")
source "$(dirname "$0")/serve-common.sh"
start_serve "$tavrin"
port=${endpoint#http://127.0.0.1:}
port=${port%/mcp}

python3 - "$port" "$token" "$server" <<'PY'
import socket, statistics, sys, threading, time

port, token, pid = int(sys.argv[1]), sys.argv[2], sys.argv[3]
body = '{"jsonrpc":"2.0","id":1,"method":"ping"}'
request = (f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
           f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n{body}").encode()

def rss_mb():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024

def good_client(timeout=20.0):
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(request)
            reply = b""
            while chunk := s.recv(65536):
                reply += chunk
            return time.monotonic() - start if reply.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None

def latency(label):
    times = []
    for _ in range(5):
        t = good_client()
        if t is None:
            print(f"{label}: good client not answered within 20 s, RSS {rss_mb():.1f} MB")
            return
        times.append(t)
    print(f"{label}: good client {statistics.median(times) * 1000:.1f} ms (median of 5), RSS {rss_mb():.1f} MB")

def open_peers(count, first):
    peers = []
    for _ in range(count):
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            s.sendall(first)
            peers.append(s)
        except OSError:
            pass
    return peers

latency("idle server")

peers = open_peers(200, request[:1])
stop = threading.Event()
def trickle():
    at = 1
    while not stop.wait(1.0):
        for s in peers:
            try:
                s.send(request[at:at + 1])
            except OSError:
                pass
        at = min(at + 1, len(request) - 1)
threading.Thread(target=trickle, daemon=True).start()
time.sleep(2)
latency(f"{len(peers)} slow peers")
stop.set()
for s in peers:
    s.close()
time.sleep(1)

head = b"POST /mcp HTTP/1.1\r\nX-Pad: " + b"a" * (4 * 1024 * 1024 - 64)
big = open_peers(64, b"")
for s in big:
    try:
        s.sendall(head)
    except OSError:
        pass
time.sleep(1)
print(f"{len(big)} unfinished 4 MiB heads: RSS {rss_mb():.1f} MB")
for s in big:
    s.close()
time.sleep(2)
print(f"after they left: RSS {rss_mb():.1f} MB")
PY
