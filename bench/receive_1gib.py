#!/usr/bin/env python3
"""Peak memory of the share host while it receives a 1 GiB gzip job (and a
16 MiB one for comparison): the body streams to disk, so memory must not
grow with the document. Uses build/linux/bench_node.

Usage: bench/receive_1gib.py [--real-4gib]  (--real-4gib also sends
exactly 4 GiB and 4 GiB + 1 byte and shows 200 and 413; needs 4 GiB of disk)
"""
import argparse
import http.client
import os
import subprocess
import tempfile
import zlib

from road import NODE, free_port, peak_rss_kib


def gzip_stream(size, block):
    c = zlib.compressobj(6, zlib.DEFLATED, 31)
    left = size
    while left > 0:
        chunk = block[:min(len(block), left)]
        left -= len(chunk)
        out = c.compress(chunk)
        if out:
            yield out
    yield c.flush()


def send(port, size, block):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    conn.request("POST", "/v1/print?printer=Sink&doc=bench", body=gzip_stream(size, block),
                 encode_chunked=True)
    r = conn.getresponse()
    return r.status, r.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--real-4gib", action="store_true")
    a = ap.parse_args()
    block = os.urandom(1 << 20) + bytes(range(256)) * 4096
    sizes = [16 << 20, 1 << 30]
    if a.real_4gib:
        sizes += [4 << 30, (4 << 30) + 1]
    for size in sizes:
        tmp = tempfile.mkdtemp()
        port = free_port()
        host = subprocess.Popen([NODE, "host", str(port), tmp], stdout=subprocess.PIPE)
        host.stdout.readline()
        status, body = send(port, size, block)
        print("job of %d bytes: HTTP %d %s, share host peak RSS %d KiB"
              % (size, status, body.decode().strip(), peak_rss_kib(host.pid)))
        host.terminate()
        host.wait()


if __name__ == "__main__":
    main()
