#!/usr/bin/env python3
"""A fake network printer for the test environment.

Listens on 127.0.0.1 (port 0 picks a free one) like an AppSocket/JetDirect
printer and writes the bytes of each connection into its own file in a
folder: job-0001.bin, job-0002.bin, ... A connection is written under a
hidden temporary name and renamed only once the sender has closed it, so a
reader never sees half a job. The port actually bound is written to
--port-file (also under a temporary name, then renamed) once the printer
accepts connections.
"""

import argparse
import os
import signal
import socket
import sys
import threading


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True, help="folder that receives the job files")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", help="where to write the bound port")
    args = ap.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", args.port))
    srv.listen(16)
    port = srv.getsockname()[1]

    # Continue numbering after files a previous instance left in the folder.
    existing = [n for n in os.listdir(args.dir) if n.startswith("job-") and n.endswith(".bin")]
    counter = [max([int(n[4:-4]) for n in existing if n[4:-4].isdigit()] or [0])]
    lock = threading.Lock()

    def serve(conn):
        with lock:
            counter[0] += 1
            n = counter[0]
        final = os.path.join(args.dir, "job-%04d.bin" % n)
        tmp = os.path.join(args.dir, ".job-%04d.part" % n)
        with conn, open(tmp, "wb") as f:
            while True:
                data = conn.recv(262144)
                if not data:
                    break
                f.write(data)
        os.rename(tmp, final)

    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.rename(args.port_file + ".tmp", args.port_file)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
