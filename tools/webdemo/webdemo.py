#!/usr/bin/env python3
"""The demo's web server on 127.0.0.1 (Python 3 standard library only).

    webdemo.py [--port N]

Prints "port <N>" once it listens (N chosen by the system unless given), then serves until
killed. On its one port it answers:
  GET /greeting          200, a short text for the demo's XMLHttpRequest
  WebSocket /echo        echoes every text or binary message; answers pings, closes on close
  anything else          404
"""
import argparse
import base64
import hashlib
import socket
import struct
import threading

GREETING = "hello from the demo web server".encode()
WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def frame(opcode, payload):
    n = len(payload)
    if n < 126:
        head = bytes([0x80 | opcode, n])
    elif n < 65536:
        head = bytes([0x80 | opcode, 126]) + struct.pack("!H", n)
    else:
        head = bytes([0x80 | opcode, 127]) + struct.pack("!Q", n)
    return head + payload


def echo(conn):
    message, kind = b"", 1
    while True:
        b0, b1 = read_exact(conn, 2)
        fin, opcode, n = b0 >> 7, b0 & 15, b1 & 127
        if n == 126:
            n = struct.unpack("!H", read_exact(conn, 2))[0]
        elif n == 127:
            n = struct.unpack("!Q", read_exact(conn, 8))[0]
        if n > 1 << 20:
            return
        mask = read_exact(conn, 4) if b1 & 0x80 else b"\0\0\0\0"
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exact(conn, n)))
        if opcode == 8:
            conn.sendall(frame(8, payload[:2]))
            return
        if opcode == 9:
            conn.sendall(frame(10, payload))
            continue
        if opcode in (1, 2):
            message, kind = payload, opcode
        elif opcode == 0:
            message += payload
        if fin:
            conn.sendall(frame(kind, message))


def serve(conn):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk or len(request) > 65536:
            return
        request += chunk
    lines = request.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    path = parts[1] if len(parts) > 1 else ""
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    if path == "/echo" and headers.get("upgrade", "").lower() == "websocket":
        accept = base64.b64encode(hashlib.sha1((headers.get("sec-websocket-key", "") + WS_GUID).encode()).digest())
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: %s\r\n\r\n" % accept.decode()).encode())
        echo(conn)
    elif path == "/greeting":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                     b"Connection: close\r\n\r\n" % len(GREETING) + GREETING)
    else:
        conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()

        def run(c=conn):
            try:
                serve(c)
            except (ConnectionError, OSError, ValueError):
                pass
            finally:
                c.close()

        threading.Thread(target=run, daemon=True).start()


if __name__ == "__main__":
    main()
