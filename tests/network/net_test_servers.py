#!/usr/bin/env python3
"""Local servers for the network tests, all on 127.0.0.1 (standard library only).

    net_test_servers.py ROOT CERT KEY

Prints one line "PORTS <http> <https> <ws>" once everything listens, then serves until
stdin closes (the test process ends) or it is killed.

HTTP and HTTPS (self-signed CERT/KEY), the same routes on both:
  /ok                 200 "hello"
  /echo               200 "<METHOD> <body length> <X-Lyra>|<X-Second>\\n" followed by the body
  /missing            404 "not here"
  /redirect           302 to /ok (any method)
  /redirect-to?url=U  302 to U (any method)
  /loop               302 to /loop, for ever
  /slow?ms=N          200 "slow" after N milliseconds
  /silent             accepts and never answers
  /large?n=N          200 with N bytes, byte i = i % 251
  /endless            200 announcing a terabyte; sends 256 MiB of it, then hangs up
  /files/NAME         the file ROOT/NAME, or 404
  /halfway/NAME       announces the whole file ROOT/NAME, sends half of it and hangs up
  /hits?path=P        how many requests P has had so far
  /headers/repeated   200 "twice" with the header X-Twice twice ("first", then "second")
  /headers/odd        200 "odd" with an empty field, a blank in a field and a 6000-byte value
  /headers/nocolon    200 "no" after a header line without a colon (clients refuse it)
  /status/http-reason 505 "no" with the status line "HTTP/1.1 505 HTTP Version Not Supported"
  /status/https-ok    200 "ok" with the status line "HTTP/1.1 200 HTTPS-OK"
  /wslog              the WebSocket server's record as JSON; /wslog?clear=1 empties it

WebSocket (plain): records every frame it receives (opcode, FIN, length) and answers text
commands: "two" (a 2-byte text "hi"), "three" (three texts in one write), "binary:N",
"big:N" (a text of N bytes), "empties" (texts "", "one", "", "two", an empty binary,
"end"), "fragments" (a text "fragment", a binary of bytes 0 and 1 and an empty text, each in
fragments, some of them empty), "flood:N" (N texts "0" to "N-1" in one write), "close" (closes with 1000 and waits for the reply),
"midframe" (half a frame, then hangs up),
"reset:N[:MS]" (N texts "0" to "N-1" in one write, then, after MS milliseconds when given, a
reset), "halfclose:N[:MS]" (the same, then an end of sending while it reads on until the
client goes), "bigs:K:N" (K texts of N bytes in one write, of
"a"s, then "b"s, ...), "badframe:KIND" (a text "before", then a frame breaking the framing
rules: see BAD_FRAMES). Any other message is echoed whole. A handshake
whose path asks "?flood=N" gets the N texts of "flood:N" in the same write as its answer, so
they wait behind the open.
"""
import base64
import hashlib
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

ROOT, CERT, KEY = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()
hits = {}
ws_log = []


def record(entry):
    with lock:
        ws_log.append(entry)


# Status lines whose reasons hold "HTTP" themselves.
STATUS_LINES = {
    "/status/http-reason": b"HTTP/1.1 505 HTTP Version Not Supported",
    "/status/https-ok": b"HTTP/1.1 200 HTTPS-OK",
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, code, body, headers=()):
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        url = urlparse(self.path)
        query = parse_qs(url.query)
        with lock:
            hits[url.path] = hits.get(url.path, 0) + 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = url.path
        if path == "/ok":
            self.send_body(200, b"hello")
        elif path == "/echo":
            head = "%s %d %s|%s\n" % (self.command, len(body), self.headers.get("X-Lyra", ""),
                                      self.headers.get("X-Second", ""))
            self.send_body(200, head.encode() + body)
        elif path == "/missing":
            self.send_body(404, b"not here")
        elif path == "/redirect":
            self.send_body(302, b"moved", [("Location", "/ok")])
        elif path == "/redirect-to":
            self.send_body(302, b"moved", [("Location", query.get("url", ["/ok"])[0])])
        elif path == "/loop":
            self.send_body(302, b"again", [("Location", "/loop")])
        elif path == "/slow":
            time.sleep(float(query.get("ms", ["100"])[0]) / 1000.0)
            self.send_body(200, b"slow")
        elif path == "/silent":
            time.sleep(60)
            self.close_connection = True
        elif path == "/large":
            n = int(query.get("n", ["0"])[0])
            pattern = bytes(i % 251 for i in range(251))
            data = (pattern * (n // 251 + 1))[:n]
            self.send_body(200, data)
        elif path == "/endless":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 40))
            self.end_headers()
            chunk = b"e" * (1 << 20)
            try:
                for _ in range(256):
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif path.startswith("/files/") or path.startswith("/halfway/"):
            name = path.split("/", 2)[2]
            full = os.path.join(ROOT, name)
            if not os.path.isfile(full):
                self.send_body(404, b"no such file")
                return
            with open(full, "rb") as f:
                data = f.read()
            if path.startswith("/files/"):
                self.send_body(200, data)
            else:
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
        elif path == "/headers/repeated":
            self.send_body(200, b"twice", [("X-Twice", "first"), ("X-Twice", "second"),
                                           ("Content-Type", "text/html")])
        elif path == "/headers/odd":
            raw = (b"HTTP/1.1 200 OK\r\n"
                   b": empty field\r\n"
                   b"X-Sp ace: v\r\n"
                   b"X-Long: " + b"L" * 6000 + b"\r\n"
                   b"Content-Length: 3\r\n\r\nodd")
            self.wfile.write(raw)
            self.close_connection = True
        elif path == "/headers/nocolon":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nno colon on this line\r\nContent-Length: 2\r\n\r\nno")
            self.close_connection = True
        elif path in STATUS_LINES:
            body = b"no" if path == "/status/http-reason" else b"ok"
            self.wfile.write(STATUS_LINES[path] + b"\r\nContent-Length: 2\r\n\r\n" + body)
            self.close_connection = True
        elif path == "/hits":
            with lock:
                count = hits.get(query.get("path", [""])[0], 0)
            self.send_body(200, str(count).encode())
        elif path == "/wslog":
            with lock:
                data = json.dumps(ws_log).encode()
                if query.get("clear"):
                    ws_log.clear()
            self.send_body(200, data)
        else:
            self.send_body(404, b"unknown")

    do_GET = do_POST = do_PUT = do_DELETE = route


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def ws_frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([n])
    elif n < 65536:
        head += bytes([126]) + struct.pack("!H", n)
    else:
        head += bytes([127]) + struct.pack("!Q", n)
    return head + payload


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_frame(conn):
    b0, b1 = recv_exact(conn, 2)
    fin, opcode, masked, n = b0 >> 7, b0 & 15, b1 >> 7, b1 & 127
    if n == 126:
        n = struct.unpack("!H", recv_exact(conn, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", recv_exact(conn, 8))[0]
    mask = recv_exact(conn, 4) if masked else b"\0\0\0\0"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(recv_exact(conn, n)))
    record({"event": "frame", "op": opcode, "fin": fin, "len": n, "masked": masked})
    return fin, opcode, payload


# Frames that break the WebSocket framing rules, each after a good text "before".
BAD_FRAMES = {
    "rsv": bytes([0xC1, 1]) + b"x",                                   # a reserved bit, no extension
    "opcode": bytes([0x83, 1]) + b"x",                                # an unknown opcode
    "masked": bytes([0x81, 0x81]) + b"\1\2\3\4" + bytes([ord("x") ^ 1]),  # a server frame masked
    "long-control": ws_frame(9, b"p" * 126),                          # a ping of more than 125 bytes
    "interleaved": ws_frame(1, b"a", fin=False) + ws_frame(1, b"b"),  # a new message inside one
}


def ws_session(conn):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    lines = request.split(b"\r\n\r\n")[0].decode().split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    protocols = headers.get("sec-websocket-protocol", "")
    record({"event": "handshake", "path": lines[0].split(" ")[1], "protocol": protocols,
            "host": headers.get("host", ""), "origin": headers.get("origin", "")})
    accept = base64.b64encode(hashlib.sha1(
        (headers.get("sec-websocket-key", "") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
    reply = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Accept: %s\r\n" % accept.decode())
    if protocols:
        reply += "Sec-WebSocket-Protocol: %s\r\n" % protocols.split(",")[0].strip()
    flood = parse_qs(urlparse(lines[0].split(" ")[1]).query).get("flood", ["0"])[0]
    conn.sendall((reply + "\r\n").encode() + b"".join(ws_frame(1, str(i).encode()) for i in range(int(flood))))

    message, message_op = b"", 1
    while True:
        fin, opcode, payload = read_frame(conn)
        if opcode == 8:
            record({"event": "close-from-client"})
            conn.sendall(ws_frame(8, payload[:2]))
            return
        if opcode == 9:
            conn.sendall(ws_frame(10, payload))
            continue
        if opcode in (1, 2):
            message, message_op = payload, opcode
        elif opcode == 0:
            message += payload
        if not fin:
            continue
        record({"event": "message", "op": message_op, "len": len(message)})
        text = message.decode("utf-8", "replace") if message_op == 1 else ""
        if text == "two":
            conn.sendall(ws_frame(1, b"hi"))
        elif text == "three":
            conn.sendall(ws_frame(1, b"one") + ws_frame(1, b"two") + ws_frame(1, b"three"))
        elif text.startswith("binary:"):
            n = int(text[7:])
            conn.sendall(ws_frame(2, bytes(i % 256 for i in range(n))))
        elif text.startswith("flood:"):
            conn.sendall(b"".join(ws_frame(1, str(i).encode()) for i in range(int(text[6:]))))
        elif text == "empties":
            conn.sendall(ws_frame(1, b"") + ws_frame(1, b"one") + ws_frame(1, b"") + ws_frame(1, b"two") +
                         ws_frame(2, b"") + ws_frame(1, b"end"))
        elif text == "fragments":
            conn.sendall(ws_frame(1, b"frag", fin=False) + ws_frame(0, b"", fin=False) + ws_frame(0, b"ment") +
                         ws_frame(2, b"", fin=False) + ws_frame(0, b"\0\1") + ws_frame(1, b"", fin=False) +
                         ws_frame(0, b""))
        elif text.startswith("big:"):
            conn.sendall(ws_frame(1, b"x" * int(text[4:])))
        elif text.startswith("bigs:"):
            count, n = text[5:].split(":")
            conn.sendall(b"".join(ws_frame(1, bytes([97 + i % 26]) * int(n)) for i in range(int(count))))
        elif text.startswith("badframe:"):
            conn.sendall(ws_frame(1, b"before") + BAD_FRAMES[text[9:]])
        elif text == "close" or text.startswith("bye:"):
            # bye:N: N numbered texts, then "bye", then the close, all at once.
            if text != "close":
                conn.sendall(b"".join(ws_frame(1, str(i).encode()) for i in range(int(text[4:]))) +
                             ws_frame(1, b"bye"))
            conn.sendall(ws_frame(8, struct.pack("!H", 1000)))
            try:
                fin, opcode, payload = read_frame(conn)
                if opcode == 8:
                    record({"event": "close-reply"})
            except ConnectionError:
                pass
            return
        elif text.startswith("reset:") or text.startswith("halfclose:"):
            # N numbered texts in one write, then a reset (as a crashed server's system sends)
            # or an end of sending that keeps reading until the client goes.
            kind, n, *pause = text.split(":")
            conn.sendall(b"".join(ws_frame(1, str(i).encode()) for i in range(int(n))))
            if pause:
                time.sleep(int(pause[0]) / 1000.0)
            if kind == "reset":
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                return
            conn.shutdown(socket.SHUT_WR)
            while conn.recv(4096):
                pass
            return
        elif text == "midframe":
            conn.sendall(bytes([0x81, 100]) + b"0123456789")
            time.sleep(0.1)
            return
        else:
            conn.sendall(ws_frame(message_op, message))


def ws_serve(listener):
    while True:
        conn, _ = listener.accept()

        def run(c=conn):
            try:
                ws_session(c)
            except (ConnectionError, OSError, ValueError):
                record({"event": "dropped"})
            finally:
                try:
                    c.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                c.close()

        threading.Thread(target=run, daemon=True).start()


def main():
    http = QuietServer(("127.0.0.1", 0), Handler)
    https = QuietServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    https.socket = context.wrap_socket(https.socket, server_side=True)
    ws = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ws.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ws.bind(("127.0.0.1", 0))
    ws.listen(16)
    for target, arg in ((http.serve_forever, None), (https.serve_forever, None), (ws_serve, ws)):
        threading.Thread(target=target, args=(arg,) if arg else (), daemon=True).start()
    print("PORTS %d %d %d" % (http.server_address[1], https.server_address[1], ws.getsockname()[1]), flush=True)
    # Ends with the test process: its end of the pipe closes.
    sys.stdin.read()


if __name__ == "__main__":
    main()
