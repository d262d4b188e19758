#!/usr/bin/env python3
"""A local HTTPS server for the tests (Python standard library only).

Listens on 127.0.0.1 on a free port, writes the port to --port-file once it
accepts connections, and logs every TLS handshake and every request as one JSON
line in --log:
  {"event": "handshake"} / {"event": "handshake_failed", "error": ...}
  {"event": "request", "method", "target" (path and query), "headers" ([name, value]
   pairs in arrival order), "body_b64"}

Answers come from the route table in --routes (a JSON object, read again for
every request, so a test may change it while the server runs). A request is
matched by its full target, then by its path alone, then by "*"; an unmatched
request is served from --fixtures (a file below that folder) or gets a 404.

A route is an object; every member is optional:
  status        HTTP status (200; 302 with "redirect")
  body          text of the body (UTF-8)      body_b64  the body in base64
  file          a file below --fixtures       repeat    the body repeated this many times
  headers       extra answer headers {name: value}
  redirect      value of Location ("{port}" becomes this server's port)
  delay_ms      wait before answering
  stall         read the request, then never answer (the connection stays open)
  truncate_at   announce the whole Content-Length, send only this many bytes, hang up
  chunked       send the body chunked; with "break_at", hang up after that many
                body bytes without the closing chunk
  no_length     no Content-Length: the body ends when the connection closes
  chunk_size, chunk_delay_ms   send the body in pieces of this size with a pause between
"""

import argparse
import base64
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, context, args):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context
        self.args = args
        self.log_lock = threading.Lock()
        self.stopping = threading.Event()

    def log(self, record):
        line = json.dumps(record)
        with self.log_lock:
            with open(self.args.log, "a", encoding="utf-8") as f:
                f.write(line + "\n")
                f.flush()

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a client that
        # never completes it holds up nobody else.
        request.settimeout(30)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.log({"event": "handshake_failed", "error": str(error)})
            return
        self.log({"event": "handshake"})
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except OSError:
            pass
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def routes(self):
        try:
            with open(self.args.routes, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 60

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.answer()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_GET

    def do_HEAD(self):
        self.answer(head=True)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def route(self):
        routes = self.server.routes()
        path = self.path.split("?", 1)[0]
        for key in (self.path, path, "*"):
            if key in routes:
                return routes[key]
        return None

    def fixture(self):
        folder = self.server.args.fixtures
        if not folder:
            return None
        base = os.path.realpath(folder)
        relative = self.path.split("?", 1)[0].lstrip("/")
        target = os.path.realpath(os.path.join(base, relative))
        if not target.startswith(base + os.sep) or not os.path.isfile(target):
            return None
        with open(target, "rb") as f:
            return {"body_b64": base64.b64encode(f.read()).decode("ascii")}

    def body_of(self, route):
        if "body_b64" in route:
            body = base64.b64decode(route["body_b64"])
        elif "file" in route:
            with open(os.path.join(self.server.args.fixtures, route["file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode("utf-8")
        return body * int(route.get("repeat", 1))

    def answer(self, head=False):
        body_in = self.read_body()
        self.server.log({
            "event": "request",
            "method": self.command,
            "target": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_b64": base64.b64encode(body_in).decode("ascii"),
        })

        route = self.route()
        if route is None:
            route = self.fixture() or {"status": 404, "body": "not found"}

        if route.get("delay_ms"):
            time.sleep(route["delay_ms"] / 1000.0)

        if route.get("stall"):
            while not self.server.stopping.is_set():
                time.sleep(0.1)
            return

        self.close_connection = True
        headers = dict(route.get("headers", {}))
        status = int(route.get("status", 302 if "redirect" in route else 200))
        if "redirect" in route:
            headers["Location"] = route["redirect"].replace("{port}", str(self.server.server_port))

        body = self.body_of(route)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Connection", "close")

        chunked = bool(route.get("chunked"))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif not route.get("no_length"):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if head:
            return

        limit = len(body)
        if "truncate_at" in route:
            limit = min(limit, int(route["truncate_at"]))
        if chunked and "break_at" in route:
            limit = min(limit, int(route["break_at"]))

        piece = int(route.get("chunk_size", 0)) or 16384
        pause = route.get("chunk_delay_ms", 0) / 1000.0
        sent = 0
        while sent < limit:
            part = body[sent:min(limit, sent + piece)]
            if chunked:
                self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
            else:
                self.wfile.write(part)
            self.wfile.flush()
            sent += len(part)
            if pause and sent < limit:
                time.sleep(pause)

        if chunked and "break_at" not in route:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--fixtures", default="")
    args = parser.parse_args()
    sys.stderr = open(args.log + ".err", "a", encoding="utf-8", buffering=1)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    server = Server(context, args)
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(server.server_port))
    os.replace(temp, args.port_file)

    try:
        server.serve_forever(poll_interval=0.05)
    finally:
        server.stopping.set()


if __name__ == "__main__":
    sys.exit(main())
