#!/usr/bin/env python3
"""The phone beside Wine, on the Linux side: the Windows tests hand it a QR picture to read (zbar) and an
address to open in headless Chromium, where it creates an account and presses "Connect"
(tests/browser/phone-connect.mjs). It can also ask the service for a pairing of its own and connect to that,
as a contributor who joined from elsewhere. Prints its address, then serves until it is ended."""
import http.server
import json
import os
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "browser", "phone-connect.mjs")
SERVICE = os.environ.get("VANTOREL_SERVICE_URL", "")


def connect(address, alias, name, role):
    """What the page said, as phone-connect.mjs reports it; the script's error output when it said nothing."""
    run = subprocess.run(["node", SCRIPT, address, alias, name, role], capture_output=True, text=True, timeout=120)
    lines = run.stdout.strip().splitlines()
    try:
        outcome = json.loads(lines[-1])
    except (IndexError, ValueError):
        outcome = {"connected": False, "error": (run.stdout + run.stderr).strip()[-2000:]}
    outcome["address"] = address
    return outcome


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, value):
        data = json.dumps(value).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        parts = urllib.parse.urlsplit(self.path)
        query = {k: v[0] for k, v in urllib.parse.parse_qs(parts.query).items()}
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        try:
            if parts.path == "/scan":
                # The picture the plug-in shows, read the way a phone's camera would.
                with tempfile.NamedTemporaryFile(suffix=".png") as f:
                    f.write(body)
                    f.flush()
                    run = subprocess.run(["zbarimg", "--raw", "-q", f.name], capture_output=True, text=True,
                                         timeout=60)
                self.answer({"text": run.stdout.strip(), "exitCode": run.returncode})
            elif parts.path == "/connect":
                self.answer(connect(query["address"], query["alias"], query["name"], query.get("role", "")))
            elif parts.path == "/join":
                request = urllib.request.Request(
                    SERVICE + "/api/pair/initiate",
                    json.dumps({"deviceName": "Studio Phone", "sessionCode": query["code"]}).encode(),
                    {"Content-Type": "application/json"})
                pairing = json.load(urllib.request.urlopen(request, timeout=30))
                address = "%s/connect?code=%s&pair=%s" % (SERVICE, query["code"], pairing["pairingId"])
                self.answer(connect(address, query["alias"], query["name"], query.get("role", "")))
            else:
                self.send_error(404)
                return
        except Exception as error:  # the test shows what went wrong
            self.answer({"connected": False, "error": repr(error)})

    do_GET = do_POST


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("http://127.0.0.1:%d" % server.server_address[1], flush=True)
server.serve_forever()
