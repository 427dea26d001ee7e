#!/usr/bin/env python3
"""A version-file server for the update-check tests. Listens on 127.0.0.1 only, on a port the
system chooses, and answers every connection the same way:

  version_server.py MODE STATE_DIR [BODY] [DELAY_MS]

MODE
  good        200 with BODY (default "Quillmaren: 1.0.1\\n"), after DELAY_MS (default 0)
  endless     200 without a length, then filler lines without end
  trickle     200 with a long Content-Length, then one byte every 200 ms without end
  hugeline    200, then a 64 MB version line without a newline
  slowbody    200, then a line of 20 bytes every 100 ms without end: fast enough for a
              client's low-speed limit, too slow to fill 4 KB within 10 s

STATE_DIR receives "port" (the port, once listening) and "log", one line per event:
  request <request line>   a request arrived
  closed <bytes>           the client went away while the server was still sending
  done <bytes>             the server sent its whole answer

The server ends itself after five minutes, or when its parent process has gone.
"""
import os
import socket
import sys
import threading
import time

mode = sys.argv[1]
state = sys.argv[2]
body = (sys.argv[3] if len(sys.argv) > 3 else "Quillmaren: 1.0.1\n").encode()
delay_ms = int(sys.argv[4]) if len(sys.argv) > 4 else 0

log_lock = threading.Lock()


def log(text):
    with log_lock:
        with open(os.path.join(state, "log"), "a") as f:
            f.write(text + "\n")


def answer(conn):
    sent = 0

    def send(data):
        nonlocal sent
        conn.sendall(data)
        sent += len(data)

    try:
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        log("request " + request.split(b"\r\n", 1)[0].decode("latin-1"))

        if mode == "good":
            time.sleep(delay_ms / 1000.0)
            send(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                 b"Connection: close\r\n\r\n" % len(body) + body)
        elif mode == "endless":
            send(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
            filler = b"# release notes follow, line after line, without end\n" * 1200
            while True:
                send(filler)
        elif mode == "trickle":
            send(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000000\r\n\r\n")
            while True:
                send(b"#")
                time.sleep(0.2)
        elif mode == "hugeline":
            size = 64 * 1024 * 1024
            send(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n\r\n" % size)
            send(b"Quillmaren: 2.")
            block = b"9" * (1024 * 1024)
            remaining = size - len(b"Quillmaren: 2.")
            while remaining > 0:
                send(block[:remaining])
                remaining -= min(remaining, len(block))
        elif mode == "slowbody":
            send(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
            while True:
                send(b"# still coming ...\n")
                time.sleep(0.1)
        log("done %d" % sent)
    except OSError:
        log("closed %d" % sent)
    finally:
        conn.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    server.settimeout(0.2)
    with open(os.path.join(state, "port.tmp"), "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(os.path.join(state, "port.tmp"), os.path.join(state, "port"))

    parent = os.getppid()
    end = time.monotonic() + 300
    while time.monotonic() < end and os.getppid() == parent:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        threading.Thread(target=answer, args=(conn,), daemon=True).start()


main()
