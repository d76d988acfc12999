#!/usr/bin/env python3
"""Throughput and memory of the forwarding road: forwarder -> share host ->
file sink, against the floor of one single-threaded zlib level-6
compressor on the same data (with one compressor nothing forwards faster).

Usage: bench/road.py [--size-mib 512] [--data pxl|random]
Needs the Linux build (build/linux/bench_node) and, for pxl, ghostscript.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NODE = os.path.join(ROOT, "build", "linux", "bench_node")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def pxl_block(tmp):
    """Printer data as a driver makes it: PCL XL rendered by ghostscript from
    generated pages of text and shapes."""
    ps = os.path.join(tmp, "pages.ps")
    with open(ps, "w") as f:
        f.write("%!PS\n/Helvetica findfont 9 scalefont setfont\n")
        for page in range(40):
            f.write("0.%d 0.3 0.6 setrgbcolor\n" % (page % 10))
            for i in range(80):
                f.write("36 %d moveto (Invoice %d line %d: %s) show\n"
                        % (760 - i * 9, page, i, "quantity price total " * 2))
            f.write("100 100 %d 200 rectfill\n" % (50 + page * 5))
            f.write("showpage\n")
    out = os.path.join(tmp, "pages.pxl")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pxlcolor", "-r300",
                    "-sOutputFile=" + out, ps], check=True)
    with open(out, "rb") as f:
        return f.read()


def make_data(kind, size, tmp):
    block = pxl_block(tmp) if kind == "pxl" else os.urandom(8 << 20)
    reps = size // len(block) + 1
    return (block * reps)[:size]


def floor_seconds(data):
    t = time.perf_counter()
    c = zlib.compressobj(6, zlib.DEFLATED, 31)
    out = 0
    for i in range(0, len(data), 262144):
        out += len(c.compress(data[i:i + 262144]))
    out += len(c.flush())
    return time.perf_counter() - t, out


def run_road(data):
    hport, lport = free_port(), free_port()
    tmp = tempfile.mkdtemp()
    host = subprocess.Popen([NODE, "host", str(hport), tmp], stdout=subprocess.PIPE)
    host.stdout.readline()
    fwd = subprocess.Popen([NODE, "fwd", str(lport), str(hport)], stdout=subprocess.PIPE)
    fwd.stdout.readline()
    t = time.perf_counter()
    s = socket.create_connection(("127.0.0.1", lport))
    view = memoryview(data)
    for i in range(0, len(data), 1 << 20):
        s.sendall(view[i:i + (1 << 20)])
    s.shutdown(socket.SHUT_WR)
    while s.recv(65536):
        pass
    secs = time.perf_counter() - t
    s.close()
    rss = (peak_rss_kib(fwd.pid), peak_rss_kib(host.pid))
    for p in (fwd, host):
        p.terminate()
        p.wait()
    return secs, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mib", type=int, default=512)
    ap.add_argument("--data", choices=["pxl", "random"], default="pxl")
    ap.add_argument("--memory", action="store_true", help="also 16 MiB and 1 GiB jobs for peak RSS")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        data = make_data(a.data, a.size_mib << 20, tmp)
        fsecs, fout = floor_seconds(data)
        rsecs, rss = run_road(data)
        mb = len(data) / 1e6
        print("data: %s, %d MiB, zlib-6 ratio %.2f" % (a.data, a.size_mib, len(data) / fout))
        print("floor (one zlib level-6 compressor): %.1f MB/s" % (mb / fsecs))
        print("road (forwarder -> share host -> sink): %.1f MB/s = %.2f of the floor"
              % (mb / rsecs, fsecs / rsecs))
        print("peak RSS: forwarder %d KiB, share host %d KiB" % rss)
        if a.memory:
            for size in (16 << 20, 1 << 30):
                _, rss = run_road(make_data(a.data, size, tmp))
                print("job of %d MiB: peak RSS forwarder %d KiB, share host %d KiB"
                      % (size >> 20, rss[0], rss[1]))


if __name__ == "__main__":
    sys.exit(main())
