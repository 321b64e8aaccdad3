#!/usr/bin/python3
"""An HTTP(S) server for tests, on 127.0.0.1 and a free port, answering from a script.

    fake_http.py --script routes.json --log requests.jsonl [--cert server.pem --key server.key]

It prints its port on a line of its own once it listens. The script maps a request target
(path and query, or the path alone) to the list of responses given in turn, the last one again
and again:

    {"routes": {"/index.json": [{"status": 503, "headers": [["Retry-After", "0"]]},
                                {"status": 200, "body": "{}"}]}}

A response may hold: "status" (200), "headers" (a list of name and value pairs), "body" (text)
or "body_file" (a file's bytes, sent piece by piece), "delay" (seconds before the head is sent),
"stall_after" (bytes of the body sent before the server goes silent), "trickle" (seconds to
wait before each piece and the bytes of a piece: the body sent slowly), "redirect" (the Location, with "{origin}"
standing for this server's own scheme, host and port; the status is then 302 unless given),
"head_padding" (filler headers making the head that many bytes longer), "expand_origin" (true:
"{origin}" in the body stands for the origin too, as in a listing of the server's own files) and
"close_delimited" (true: no Content-Length, the body ends where the connection closes). A
target without a route gets 404.

Each request is appended to the log as one JSON line (method, target, headers) before it is
answered. The server ends by itself when its parent process ends or after --idle seconds
(60) without a request.
"""

import argparse
import http.server
import io
import json
import os
import ssl
import sys
import threading
import time


class Script:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.routes = json.load(f)["routes"]
        self.used = {}
        self.lock = threading.Lock()

    def next_response(self, target):
        key = target if target in self.routes else target.split("?", 1)[0]
        with self.lock:
            responses = self.routes.get(key)
            if not responses:
                return {"status": 404, "body": "no route\n"}
            turn = self.used.get(key, 0)
            self.used[key] = turn + 1
            return responses[min(turn, len(responses) - 1)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        server.last_request = time.monotonic()
        entry = {"method": self.command, "target": self.path, "headers": [[k, v] for k, v in self.headers.items()]}
        with server.log_lock:
            server.log.write(json.dumps(entry) + "\n")
            server.log.flush()
        self.answer(server.script.next_response(self.path))

    def answer(self, response):
        time.sleep(response.get("delay", 0))
        text = response.get("body", "")
        if response.get("expand_origin"):
            text = text.replace("{origin}", self.server.origin)
        body = text.encode("utf-8")
        length = len(body)
        if "body_file" in response:
            length = os.path.getsize(response["body_file"])
        headers = [tuple(pair) for pair in response.get("headers", [])]
        status = response.get("status", 200)
        if "redirect" in response:
            status = response.get("status", 302)
            headers.append(("Location", response["redirect"].replace("{origin}", self.server.origin)))
        padding = response.get("head_padding", 0)
        for i in range(0, padding, 1000):
            headers.append((f"X-Padding-{i}", "x" * 1000))
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        if not response.get("close_delimited"):
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        stall_after = response.get("stall_after")
        with open(response["body_file"], "rb") if "body_file" in response else io.BytesIO(body) as source:
            self.send_body(source, stall_after, response.get("trickle"))

    def send_body(self, source, stall_after, trickle):
        """Sends what `source` holds, piece by piece (with `trickle`, pieces of its bytes, each
        after its seconds), up to `stall_after` bytes when that is set; a client that goes away
        ends the sending. After `stall_after` bytes the server stays silent, with the connection
        held open, until it ends."""
        sent = 0
        while stall_after is None or sent < stall_after:
            size = 1 << 20 if stall_after is None else min(1 << 20, stall_after - sent)
            if trickle:
                time.sleep(trickle[0])
                size = min(size, trickle[1])
            piece = source.read(size)
            if not piece:
                break
            try:
                self.wfile.write(piece)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                return
            sent += len(piece)
        if stall_after is not None:
            threading.Event().wait()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, script, log, tls):
        super().__init__(("127.0.0.1", 0), Handler)
        self.script = script
        self.log = log
        self.log_lock = threading.Lock()
        self.tls = tls
        self.origin = f"{'https' if tls else 'http'}://127.0.0.1:{self.server_address[1]}"
        self.last_request = time.monotonic()

    def get_request(self):
        connection, address = self.socket.accept()
        if self.tls:
            connection = self.tls.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or goes away is part of the tests.
        pass


def watch(server, idle):
    parent = os.getppid()
    while True:
        time.sleep(0.2)
        if os.getppid() != parent or time.monotonic() - server.last_request > idle:
            os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--idle", type=float, default=60)
    args = parser.parse_args()
    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
    with open(args.log, "a", encoding="utf-8") as log:
        server = Server(Script(args.script), log, tls)
        threading.Thread(target=watch, args=(server, args.idle), daemon=True).start()
        print(server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
