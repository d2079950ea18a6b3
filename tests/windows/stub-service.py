#!/usr/bin/env python3
"""A small HTTP service on 127.0.0.1 for the Windows tests under Wine: redirects, an echo, an over-large
answer, an error status and an answer that trickles for the senders; and the service's pairing, picture
and contributor requests, any of which can be held without an answer until released, for closing while
they wait. Prints its address, then serves until the process that started it ends it."""
import http.server
import json
import struct
import sys
import threading
import time
import urllib.parse
import zlib


def png(size):
    """A black square on white, as a PNG."""
    rows = b""
    for y in range(size):
        row = bytes(0 if size // 4 <= x < 3 * size // 4 and size // 4 <= y < 3 * size // 4 else 255
                    for x in range(size))
        rows += b"\x00" + row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


PICTURE = png(64)
lock = threading.Lock()
held = set()          # "METHOD /path" of requests that get no answer until released
seen = {}             # "METHOD /path" -> how many arrived
released = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def answer(self, code, data, extra=()):
        self.send_response(code)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def do_PUT(self):
        self.handle_any()

    def json_answer(self, value):
        self.answer(200, json.dumps(value).encode(), [("Content-Type", "application/json")])

    def handle_any(self):
        data = self.body()
        path = self.path
        if path.startswith("/control/") or path.startswith("/api/") or path.startswith("/qr/"):
            self.handle_service(path, data)
        elif path == "/echo":
            self.answer(200, self.command.encode() + b" " + data)
        elif path == "/moved":
            self.answer(307, b"", [("Location", "/echo")])
        elif path == "/see-other":
            self.answer(303, b"", [("Location", "/echo")])
        elif path == "/loop":
            self.answer(307, b"", [("Location", "/loop")])
        elif path == "/huge":
            self.answer(200, b"x" * (16 * 1024 * 1024 + 1))
        elif path == "/error":
            self.answer(500, b'{"success": false}')
        elif path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(120):
                self.wfile.write(b"t")
                self.wfile.flush()
                time.sleep(0.5)
        else:
            self.answer(404, b"")

    def handle_service(self, target, data):
        parts = urllib.parse.urlsplit(target)
        path, query = parts.path, urllib.parse.parse_qs(parts.query)
        if path == "/control/hold":
            with lock:
                held.add(data.decode())
                released.clear()
            return self.answer(200, b"")
        if path == "/control/release":
            with lock:
                held.clear()
                released.set()
            return self.answer(200, b"")
        if path == "/control/seen":
            with lock:
                count = seen.get(query.get("key", [""])[0], 0)
            return self.answer(200, str(count).encode())

        key = self.command + " " + path
        with lock:
            seen[key] = seen.get(key, 0) + 1
            hold = key in held
        if hold:
            # Nothing comes back until the test lets go; the client is long gone by then.
            released.wait(120)
            try:
                self.answer(503, b"")
            except OSError:
                pass
            return

        base = "http://%s:%d" % self.server.server_address
        if key == "POST /api/pair/initiate":
            qr_scan = b'"QR Scan"' in data
            answer = {"success": True, "pairingId": "w-qr" if qr_scan else "w-pair"}
            if not qr_scan:
                answer["qrCodeUrl"] = base + "/qr/pairing.png"
            self.json_answer(answer)
        elif key in ("GET /qr/pairing.png", "GET /api/qr/connect"):
            self.answer(200, PICTURE, [("Content-Type", "image/png")])
        elif key.startswith("GET /api/pair/"):
            self.json_answer({"success": True, "status": "pending"})
        elif key.startswith("GET /api/session/") and path.endswith("/wallets"):
            self.json_answer({"success": True, "accounts": []})
        elif key == "GET /api/accounts/aliases":
            self.json_answer({"success": True, "accountInfo": {}})
        else:
            self.answer(404, b"")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("http://127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
