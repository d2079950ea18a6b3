#!/usr/bin/env python3
"""A small HTTP service on 127.0.0.1 for the Windows sender's tests under Wine: redirects, an echo, an
over-large answer, an error status and an answer that trickles. Prints its address, then serves until
the process that started it ends it."""
import http.server
import sys
import time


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

    def handle_any(self):
        data = self.body()
        path = self.path
        if path == "/echo":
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


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("http://127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
