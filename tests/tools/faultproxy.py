#!/usr/bin/env python3
"""A TCP proxy between a forwarder and a share host that breaks one
connection at a chosen moment, for tests of the road of a job.

Listens on 127.0.0.1 (port written to --port-file) and relays each
connection to --to. Before each new connection it reads --mode-file; a
fault there applies to that one connection, after which the file is set
back to "pass" and a line is added to --log:

  pass      relay everything
  before    close the connection at once (before the request)
  upload    cut both sides once 400 bytes of the request have passed
  printed   relay the whole request, wait for the answer, then cut the
            connection without relaying a byte of it
  answer    relay only the first 20 bytes of the answer, then cut

Every connection is logged with the time and what happened ("T conn N MODE").
"""

import argparse
import os
import socket
import struct
import threading
import time


def cut(s):
    """Close with a reset. The shutdown comes first: it acts at once, also
    while the relay's other thread still waits on the socket (a close alone
    would wait for that)."""
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    s.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--to", type=int, required=True, help="port of the share host on 127.0.0.1")
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--mode-file", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(srv.getsockname()[1]))
    os.rename(tmp, args.port_file)
    lock = threading.Lock()
    count = [0]

    def log(line):
        with lock, open(args.log, "a") as f:
            f.write("%.3f %s\n" % (time.time(), line))

    def take_mode():
        with lock:
            try:
                with open(args.mode_file) as f:
                    mode = f.read().strip() or "pass"
            except FileNotFoundError:
                mode = "pass"
            if mode != "pass":
                with open(args.mode_file, "w") as f:
                    f.write("pass")
            count[0] += 1
            return count[0], mode

    def serve(c):
        n, mode = take_mode()
        log("conn %d %s" % (n, mode))
        if mode == "before":
            cut(c)
            return
        try:
            up = socket.create_connection(("127.0.0.1", args.to), timeout=5)
            up.settimeout(None)
        except OSError:
            log("conn %d host away" % n)
            cut(c)
            return
        done = threading.Event()

        def upload():
            sent = 0
            try:
                while True:
                    data = c.recv(65536)
                    if not data:
                        up.shutdown(socket.SHUT_WR)
                        break
                    if mode == "upload" and sent + len(data) >= 400:
                        up.sendall(data[: 400 - sent])
                        log("conn %d cut in the upload" % n)
                        cut(up)
                        cut(c)
                        done.set()
                        return
                    up.sendall(data)
                    sent += len(data)
            except OSError:
                pass

        t = threading.Thread(target=upload, daemon=True)
        t.start()
        relayed = 0
        try:
            while not done.is_set():
                data = up.recv(65536)
                if not data:
                    break
                if mode == "printed":
                    log("conn %d answer dropped" % n)
                    cut(c)
                    cut(up)
                    return
                if mode == "answer":
                    c.sendall(data[:20])
                    log("conn %d cut in the answer" % n)
                    cut(c)
                    cut(up)
                    return
                c.sendall(data)
                relayed += len(data)
        except OSError:
            pass
        t.join(timeout=60)
        for s in (c, up):
            try:
                s.close()
            except OSError:
                pass

    while True:
        c, _ = srv.accept()
        threading.Thread(target=serve, args=(c,), daemon=True).start()


if __name__ == "__main__":
    main()
