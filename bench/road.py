#!/usr/bin/env python3
"""Throughput and memory of the forwarding road: forwarder -> share host ->
file sink, against the floor of one single-threaded zlib level-6
compressor on the same data, timed in the same run. The forwarder
compresses on every core, so the road may beat the floor; the ratio is
printed as a factor of it, with the compression ratio of both.

Usage: bench/road.py [--size-mib 512] [--data pxl|random] [--memory]
                     [--node build/linux/bench_node]
--memory also sends a 16 MiB and a 1 GiB job and prints the peak RSS of both
processes. Every figure comes with the load average at its start, since
other work on the machine skews it.
Needs the Linux build (build/linux/bench_node) and, for pxl, ghostscript.
"""
import argparse
import json
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NODE = os.path.join(ROOT, "build", "linux", "bench_node")
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
from pxl import pxl_block  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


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


def cpu_seconds(pid):
    """User plus system time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def make_block(kind, tmp):
    return pxl_block(tmp) if kind == "pxl" else os.urandom(8 << 20)


def pieces(block, size, step):
    """size bytes of block repeated, in pieces of at most step bytes, without
    holding more than the block in memory."""
    view = memoryview(block)
    at = sent = 0
    while sent < size:
        n = min(step, size - sent, len(block) - at)
        yield view[at:at + n]
        at = (at + n) % len(block)
        sent += n


def floor_seconds(block, size):
    """Wall and CPU seconds of one zlib level-6 compressor, and its output size."""
    t, cpu = time.perf_counter(), time.process_time()
    c = zlib.compressobj(6, zlib.DEFLATED, 31)
    out = 0
    for p in pieces(block, size, 262144):
        out += len(c.compress(p))
    out += len(c.flush())
    return time.perf_counter() - t, time.process_time() - cpu, out


class Road:
    """One run of the road: a share host and a forwarder as processes of
    their own, and this process as the local spooler sending one job."""

    def __init__(self, node, block, size):
        hport, lport = free_port(), free_port()
        with tempfile.TemporaryDirectory() as tmp:
            host = subprocess.Popen([node, "host", str(hport), tmp], stdout=subprocess.PIPE)
            host.stdout.readline()
            fwd = subprocess.Popen([node, "fwd", str(lport), str(hport), tmp], stdout=subprocess.PIPE)
            fwd.stdout.readline()
            cpu0 = (cpu_seconds(fwd.pid), cpu_seconds(host.pid), resource.getrusage(resource.RUSAGE_SELF))
            t = time.perf_counter()
            s = socket.create_connection(("127.0.0.1", lport))
            for p in pieces(block, size, 1 << 20):
                s.sendall(p)
            s.shutdown(socket.SHUT_WR)
            while s.recv(65536):
                pass
            self.secs = time.perf_counter() - t
            s.close()
            me = resource.getrusage(resource.RUSAGE_SELF)
            self.cpu = (cpu_seconds(fwd.pid) - cpu0[0], cpu_seconds(host.pid) - cpu0[1],
                        me.ru_utime + me.ru_stime - cpu0[2].ru_utime - cpu0[2].ru_stime)
            # The forwarder writes its record just after it ends the connection.
            log = os.path.join(tmp, "jobs.log")
            for _ in range(500):
                if os.path.exists(log):
                    break
                time.sleep(0.02)
            self.rss = (peak_rss_kib(fwd.pid), peak_rss_kib(host.pid))
            for p in (fwd, host):
                p.terminate()
                p.wait()
            with open(log) as f:
                rec = json.loads(f.read().splitlines()[-1])
        if not rec.get("ok") or rec.get("bytes") != size:
            raise SystemExit("the road failed: %s" % rec)
        self.wire = rec["wire"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mib", type=int, default=512)
    ap.add_argument("--data", choices=["pxl", "random"], default="pxl")
    ap.add_argument("--memory", action="store_true", help="also 16 MiB and 1 GiB jobs for peak RSS")
    ap.add_argument("--node", default=NODE, help="the bench_node program to run")
    a = ap.parse_args()
    size = a.size_mib << 20
    mb = size / 1e6
    with tempfile.TemporaryDirectory() as tmp:
        block = make_block(a.data, tmp)
    print("data: %s, %d MiB" % (a.data, a.size_mib))
    print("[%s]" % load())
    fsecs, fcpu, fout = floor_seconds(block, size)
    print("floor (one zlib level-6 compressor): %.1f MB/s, ratio %.4f, CPU %.1f s in %.1f s"
          % (mb / fsecs, size / fout, fcpu, fsecs))
    print("[%s]" % load())
    r = Road(a.node, block, size)
    print("road (forwarder -> share host -> sink): %.1f MB/s = %.2fx the floor, ratio %.4f (%+.2f%% bytes)"
          % (mb / r.secs, fsecs / r.secs, size / r.wire, 100.0 * (r.wire / fout - 1)))
    print("  CPU seconds: forwarder %.1f, share host %.1f, sender %.1f, in %.1f s (%.2f cores busy)"
          % (r.cpu + (r.secs, sum(r.cpu) / r.secs)))
    # What the same work would give with every core free for it: the
    # floor's CPU time against the road's CPU time spread over the cores.
    cores = os.cpu_count()
    print("  with %d free cores at best %.2fx the floor (from CPU time)"
          % (cores, fcpu / max(sum(r.cpu) / cores, r.cpu[0] / min(cores, 4))))
    print("  peak RSS: forwarder %d KiB, share host %d KiB" % r.rss)
    if a.memory:
        for job in (16 << 20, 1 << 30):
            print("[%s]" % load())
            r = Road(a.node, block, job)
            print("job of %d MiB: peak RSS forwarder %d KiB, share host %d KiB (%.1f MB/s)"
                  % (job >> 20, r.rss[0], r.rss[1], job / 1e6 / r.secs))


if __name__ == "__main__":
    sys.exit(main())
