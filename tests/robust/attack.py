#!/usr/bin/env python3
"""Peers that attack a running share host on 127.0.0.1, one subcommand per
attack. Each prints what it saw, and exits 0 when the host behaved and still
answers /v1/info afterwards, 1 otherwise.

  attack.py fields PORT [HOST]        64 KB header field, name, key, cookie: 431
  attack.py trailer PORT PRINTER      64 KB chunked trailer: 400 PrintResult
  attack.py idle PORT N               N idle connections held, then released
  attack.py heads PORT N SIZE PID     N unfinished heads of SIZE bytes; RSS of PID
  attack.py stall PORT PRINTER SECS   a body that stops halfway; waits SECS for the host
  attack.py bombs PORT PRINTER SPOOL [CACHE]
                                      two gzip bombs at once; the spool folder's peak
  attack.py info PORT                 /v1/info answers 200 (within 30 s)
"""
import json
import os
import resource
import select
import socket
import sys
import threading
import time
import zlib


def say(*a):
    print("   ", *a, flush=True)


def connect(port, host="127.0.0.1", timeout=10):
    s = socket.create_connection((host, port), timeout=timeout)
    return s


def read_answer(s, limit=30):
    """Reads one answer: (status, headers, body); status 0 when none came."""
    s.settimeout(limit)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        if not lines or not lines[0].startswith(b"HTTP/1.1 "):
            return 0, {}, b""
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(b":")
            headers[k.strip().lower().decode()] = v.strip().decode()
        n = int(headers.get("content-length", "0"))
        while len(rest) < n:
            chunk = s.recv(65536)
            if not chunk:
                break
            rest += chunk
        return status, headers, rest[:n]
    except OSError:
        return 0, {}, b""


def info_ok(port, host="127.0.0.1", limit=30):
    end = time.time() + limit
    while time.time() < end:
        try:
            s = connect(port, host, timeout=5)
            s.sendall(b"GET /v1/info HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            status, _, body = read_answer(s, 10)
            s.close()
            if status == 200 and json.loads(body).get("version"):
                return True
        except (OSError, ValueError):
            pass
        time.sleep(0.2)
    return False


def send_all_then_answer(port, data, host="127.0.0.1", timeout=10):
    s = connect(port, host, timeout)
    try:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
    except OSError as e:
        say("send failed:", e)
    status, _, body = read_answer(s, timeout)
    s.close()
    return status, body


def cmd_fields(port, host="127.0.0.1"):
    big = b"a" * 65534
    cases = [
        ("field value of 65534 bytes", b"X-A: " + big),
        ("field name of 65534 bytes", big + b": 1"),
        ("key of 65534 bytes", b"X-OmbriPrint-Key: " + big),
        ("cookie of 200000 bytes", b"Cookie: " + b"c" * 200000),
    ]
    ok = True
    for name, line in cases:
        for attempt in (1, 2):
            status, _ = send_all_then_answer(
                port, b"GET /v1/info HTTP/1.1\r\nHost: x\r\n" + line + b"\r\n\r\n", host)
            alive = info_ok(port, host) if host == "127.0.0.1" else True
            say("%s (attack %d): %d, host answers /v1/info: %s" % (name, attempt, status, alive))
            ok = ok and status == 431 and alive
    return ok


def cmd_trailer(port, printer):
    gz = zlib.compressobj(6, zlib.DEFLATED, 31)
    doc = gz.compress(b"hello printer\n") + gz.flush()
    body = (b"%x\r\n" % len(doc)) + doc + b"\r\n0\r\nX-T: " + b"t" * 65536 + b"\r\n\r\n"
    ok = True
    for attempt in (1, 2):
        status, answer = send_all_then_answer(
            port, b"POST /v1/print?printer=" + printer.encode() +
            b"&doc=trailer HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + body)
        try:
            err = json.loads(answer).get("error", "")
        except ValueError:
            err = "(no JSON: %r)" % answer[:80]
        alive = info_ok(port)
        say("64 KB trailer (attack %d): %d %s, host answers /v1/info: %s" % (attempt, status, err, alive))
        ok = ok and status == 400 and err == "打印数据传输中断: 请求尾部字段过长" and alive
    return ok


def raise_own_limit(n):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < n:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(n, hard), hard))


def cmd_idle(port, n):
    raise_own_limit(n + 100)
    socks = []
    failed = 0
    for _ in range(n):
        try:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            socks.append(s)
        except OSError:
            failed += 1
    time.sleep(3)  # let the host accept (or refuse) what it can
    # What the host did with them: still open, answered 503, or closed.
    open_, busy, closed = 0, 0, 0
    poller = select.poll()
    for s in socks:
        poller.register(s, select.POLLIN)
    rs = {fd for fd, _ in poller.poll(0)}
    for s in socks:
        if s.fileno() not in rs:
            open_ += 1
            continue
        try:
            data = s.recv(4096)
        except OSError:
            data = b""
        if data.startswith(b"HTTP/1.1 503"):
            busy += 1
        else:
            closed += 1
    say("%d connections: %d held open, %d answered 503, %d closed, %d failed to open"
        % (n, open_, busy, closed, failed))
    for s in socks:
        s.close()
    alive = info_ok(port)
    say("after release the host answers /v1/info: %s" % alive)
    return alive


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def cmd_heads(port, n, size, pid):
    raise_own_limit(n + 100)
    before = rss_kib(pid)
    head = b"GET /v1/info HTTP/1.1\r\nHost: x\r\nX-A: " + b"a" * size
    socks = []
    for _ in range(n):
        s = socket.socket()
        s.connect(("127.0.0.1", port))
        s.setblocking(False)
        socks.append([s, 0])
    # Push every head as far as the host takes it, without the final blank
    # line, within a bounded time.
    end = time.time() + 60
    active = list(socks)
    while active and time.time() < end:
        poller = select.poll()
        for x in active:
            poller.register(x[0], select.POLLOUT)
        ws = {fd for fd, _ in poller.poll(1000)}
        for item in list(active):
            if item[0].fileno() not in ws:
                continue
            try:
                item[1] += item[0].send(head[item[1]:item[1] + 262144])
            except OSError:
                active.remove(item)
                continue
            if item[1] >= len(head):
                active.remove(item)
    time.sleep(2)
    peak = rss_kib(pid)
    refused = 0
    for s, _ in socks:
        try:
            s.setblocking(True)
            s.settimeout(0.2)
            if s.recv(64).startswith(b"HTTP/1.1 503"):
                refused += 1
        except OSError:
            pass
    say("%d unfinished heads of %d bytes: RSS %d MiB before, %d MiB with them held; %d refused with 503"
        % (n, size, before // 1024, peak // 1024, refused))
    for s, _ in socks:
        s.close()
    alive = info_ok(port)
    say("after release the host answers /v1/info: %s" % alive)
    print("RSS_KIB=%d" % peak)
    return alive


def cmd_stall(port, printer, secs):
    c = zlib.compressobj(0, zlib.DEFLATED, 31)
    doc = c.compress(os.urandom(1 << 20)) + c.flush()
    s = connect(port)
    s.sendall(b"POST /v1/print?printer=" + printer.encode() +
              b"&doc=stalled HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % len(doc) +
              doc[:len(doc) // 2])
    t = time.time()
    s.settimeout(secs)
    try:
        got = s.recv(65536)
        how = "closed" if not got else "answered %r" % got[:40]
    except socket.timeout:
        how = "still open"
    except OSError as e:
        how = "ended: %s" % e
    say("a body that stops halfway: after %.0f s the host %s" % (time.time() - t, how))
    s.close()
    return how == "closed" or how.startswith("ended")


def bomb_body(size):
    """A gzip stream of size zero bytes (about a thousandth of it on the wire)."""
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = bytes(16 << 20)
    parts = []
    left = size
    while left > 0:
        k = min(left, len(zeros))
        parts.append(c.compress(zeros[:k]))
        left -= k
    parts.append(c.flush())
    return b"".join(parts)


def cmd_bombs(port, printer, spool, cache=None):
    if cache and os.path.exists(cache):
        with open(cache, "rb") as f:
            body = f.read()
    else:
        body = bomb_body((4 << 30) + (1 << 20))
        if cache:
            with open(cache, "wb") as f:
                f.write(body)
    say("gzip bomb: %d MiB on the wire, 4 GiB + 1 MiB inside" % (len(body) >> 20))
    results = {}

    def post(i):
        results[i] = send_all_then_answer(
            port, b"POST /v1/print?printer=" + printer.encode() + b"&doc=bomb%d HTTP/1.1\r\n"
            b"Host: x\r\nContent-Length: %d\r\n\r\n" % (i, len(body)) + body, timeout=600)

    peak = [0]
    done = threading.Event()

    def watch():
        while not done.is_set():
            total = 0
            try:
                for name in os.listdir(spool):
                    try:
                        total += os.path.getsize(os.path.join(spool, name))
                    except OSError:
                        pass
            except OSError:
                pass
            peak[0] = max(peak[0], total)
            time.sleep(0.05)

    w = threading.Thread(target=watch)
    w.start()
    ts = [threading.Thread(target=post, args=(i,)) for i in (1, 2)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    time.sleep(0.5)
    done.set()
    w.join()
    ok = True
    for i in (1, 2):
        status, answer = results[i]
        try:
            err = json.loads(answer).get("error", "")
        except ValueError:
            err = "(no JSON)"
        say("bomb %d: %d %s" % (i, status, err))
        ok = ok and status in (413, 507) and err
    left = os.listdir(spool) if os.path.isdir(spool) else []
    say("spool folder peak %.2f GiB (budget 6 GiB); files left: %d" % (peak[0] / (1 << 30), len(left)))
    alive = info_ok(port)
    say("afterwards the host answers /v1/info: %s" % alive)
    return ok and peak[0] <= (6 << 30) + (64 << 20) and not left and alive


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "fields":
        ok = cmd_fields(int(args[0]), *(args[1:2]))
    elif cmd == "trailer":
        ok = cmd_trailer(int(args[0]), args[1])
    elif cmd == "idle":
        ok = cmd_idle(int(args[0]), int(args[1]))
    elif cmd == "heads":
        ok = cmd_heads(int(args[0]), int(args[1]), int(args[2]), int(args[3]))
    elif cmd == "stall":
        ok = cmd_stall(int(args[0]), args[1], float(args[2]))
    elif cmd == "bombs":
        ok = cmd_bombs(int(args[0]), args[1], args[2], *(args[3:4]))
    elif cmd == "info":
        ok = info_ok(int(args[0]))
    else:
        print(__doc__)
        return 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
