#!/usr/bin/env python3
"""A local update server for the tests: plain HTTP, and HTTPS when given a
certificate, on 127.0.0.1 ports of its own choosing.

It serves the files under --root. Each test makes a folder there and puts
its manifests and packages in it, so the request path is
/<folder>/api/projects/latest or /<folder>/<package>. Every request line
(path and query, as sent) is appended to <root>/<folder>/requests.log.

A file may have a rule beside it, "<file>.rule", a JSON object:
  {"status": 503}         answer with this status (the file is the body)
  {"redirect": "/x/y"}    answer 302 with this Location
  {"cut": true}           announce the whole length, send half, close
  {"stall": true}         send the headers and half the body, then wait
  {"trickle": true}       send the body one byte every 0.2 s
  {"hang": true}          read the request and never answer
  {"hold": true}          answer only once "<file>.go" exists
  {"type": "text/html"}   the content type (else application/json for
                          names without a dot, application/octet-stream)
A path with neither file nor rule gets a 404 with an HTML page.
"""
import argparse
import json
import os
import posixpath
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

# How long a stalled or hanging answer waits before giving up; far longer
# than any client time limit in the tests.
WAIT = 120


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):
        pass

    def local(self, path):
        parts = [p for p in posixpath.normpath(urllib.parse.unquote(path)).split("/") if p]
        if any(p in ("..", ".") for p in parts):
            return None, []
        return os.path.join(self.root, *parts), parts

    def record(self, parts):
        if not parts:
            return
        folder = os.path.join(self.root, parts[0])
        if os.path.isdir(folder):
            with open(os.path.join(folder, "requests.log"), "a", encoding="utf-8") as f:
                f.write(self.path + "\n")

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        file, parts = self.local(path)
        if file is None:
            self.send_error(400)
            return
        self.record(parts)
        rule = {}
        if os.path.isfile(file + ".rule"):
            with open(file + ".rule", encoding="utf-8") as f:
                rule = json.load(f)
        if rule.get("hold"):
            end = time.monotonic() + WAIT
            while not os.path.exists(file + ".go") and time.monotonic() < end:
                time.sleep(0.02)
        if rule.get("hang"):
            time.sleep(WAIT)
            self.close_connection = True
            return
        if "redirect" in rule:
            self.send_response(302)
            self.send_header("Location", rule["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, "rb") as f:
            body = f.read()
        ctype = rule.get("type")
        if not ctype:
            ctype = "application/json" if "." not in parts[-1] else "application/octet-stream"
        self.send_response(rule.get("status", 200))
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if rule.get("cut") or rule.get("stall"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if rule.get("stall"):
                time.sleep(WAIT)
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if rule.get("trickle"):
            try:
                for i in range(len(body)):
                    self.wfile.write(body[i : i + 1])
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            self.close_connection = True
            return
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(root, port_file, context=None):
    handler = type("H", (Handler,), {"root": root})
    srv = Server(("127.0.0.1", 0), handler)
    if context is not None:
        # The handshake happens in the request's own thread, so a client that
        # never completes one cannot hold up the others.
        srv.socket = context.wrap_socket(srv.socket, server_side=True,
                                         do_handshake_on_connect=False)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.server_address[1]))
    os.replace(tmp, port_file)
    return srv


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--tls-cert")
    ap.add_argument("--tls-key")
    ap.add_argument("--tls-port-file")
    a = ap.parse_args()
    servers = [serve(a.root, a.port_file)]
    if a.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.tls_cert, a.tls_key)
        servers.append(serve(a.root, a.tls_port_file, ctx))
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
