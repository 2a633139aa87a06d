#!/usr/bin/python3
"""A web server on 127.0.0.1 for the shell's tests: canned answers per path, every request logged.

    loopback_server.py ROUTES.json LOG.jsonl [CERT.pem KEY.pem]

Prints the port it listens on as its first line, then serves until killed. ROUTES maps a path to
an answer: {"status": 200, "body": "text", "body_file": "path", "headers": {...},
"no_length": true (no Content-Length, the connection closes at the end), "hold_until": "path"
(answer only once that file exists), "stall_after": N (send N body bytes, then nothing),
"length": N (announce this Content-Length whatever the body is),
"fill_bytes": N (a body of N blanks, made while it is sent)}.
The routes file is read again for every request, so a test may change answers between calls.
Each request is appended to LOG as one JSON line {"method", "path", "headers", "body"}.
"""
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROUTES, LOG = sys.argv[1], sys.argv[2]
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with LOCK, open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "headers": dict(self.headers.items()),
                                  "body": body.decode("utf-8", "replace")}, ensure_ascii=False) + "\n")
        with open(ROUTES, encoding="utf-8") as f:
            route = json.load(f).get(self.path, {"status": 404, "body": "not found"})
        hold = route.get("hold_until")
        while hold and not os.path.exists(hold):
            time.sleep(0.02)
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                data = f.read()
        else:
            data = route.get("body", "").encode("utf-8")
        fill = route.get("fill_bytes")
        if fill is not None:
            data = b""
        self.send_response(route.get("status", 200))
        for k, v in route.get("headers", {}).items():
            self.send_header(k, v)
        if route.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            length = fill if fill is not None else len(data)
            self.send_header("Content-Length", str(route.get("length", length)))
        self.end_headers()
        if fill is not None:
            chunk = b" " * 65536
            try:
                for i in range(0, fill, len(chunk)):
                    self.wfile.write(chunk[:min(len(chunk), fill - i)])
            except OSError:
                pass  # the client stopped reading
            return
        stall = route.get("stall_after")
        if stall is not None:
            self.wfile.write(data[:stall])
            self.wfile.flush()
            time.sleep(3600)
            return
        for i in range(0, len(data), 16384):
            self.wfile.write(data[i:i + 16384])
            self.wfile.flush()

    do_GET = handle_any
    do_POST = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 4:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
