#!/usr/bin/env python3
"""The game's update server, for this machine only (127.0.0.1).

It serves a directory tree that a test or the demo makes: "version.xml", "versionlist.xml",
"serverinfo.lua", "brodcastDB.lua" and the files under "Resources/". It listens on two
addresses, as the game's configuration names a first and a reserve update server.

    updateserver.py --root DIR            serve DIR
    updateserver.py --demo-tree DIR       write the demo's tree into DIR, then serve it

Prints "port A B" on its first line once both addresses listen (A the first, B the reserve).
Repeated slashes in a path are read as one.

Tests steer each address over HTTP (a control request affects only the address it is sent to):
    GET /control?next=BEHAVIOUR[&path=P]    the next request (for path P, or any) behaves so
    GET /control?always=BEHAVIOUR[&path=P]  every request (for P, or any) behaves so
    GET /control?clear=1                    forget behaviours and the request log
    GET /control?held=P                     answers "held N": N answers for P are trickling
    GET /control?release=P                  the same, and they now send the rest of the file at once
    GET /requests                           the address's request log, one "PORT PATH" line each
BEHAVIOUR is one of: status:CODE (that status, with a short error page), stall (accepts and
never answers), slow:SECONDS (waits, then answers), cut (announces the whole file, sends half
and closes), long:N (sends N bytes more than the file, announcing them), close (closes without
answering), reply:TEXT (TEXT as the body), endless (the file, then filler bytes without end,
no length announced; it stops when the client hangs up), huge:N (announces N bytes and sends
filler until N or until the client hangs up, whatever the file), corrupt:K (the file is a zip
archive: one byte of the K-th entry's stored data is changed, so that only its checksum shows it),
trickle:RATE (the file's length announced, then its bytes at RATE a second: fast enough for any
low-speed limit, slow enough to hold the client, until released), hold:N (the file's length
announced, its first N bytes sent, the rest held until released; counted as trickling).
"""
import argparse
import hashlib
import os
import re
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.lock = threading.Lock()
        self.next = {}       # (port, path or None) -> [behaviour, ...]
        self.always = {}     # (port, path or None) -> behaviour
        self.log = []
        self.trickling = {}  # (port, path) -> [threading.Event, ...] of answers still trickling

    def behaviour(self, port, path):
        with self.lock:
            self.log.append("%d %s" % (port, path))
            for key in ((port, path), (port, None)):
                queue = self.next.get(key)
                if queue:
                    return queue.pop(0)
            for key in ((port, path), (port, None)):
                if key in self.always:
                    return self.always[key]
        return None


def make_handler(state):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def send_body(self, status, body, length=None, content_type="application/octet-stream"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body) if length is None else length))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True

        def send_filler(self, head, length):
            """head, then "x" bytes: length in all, or without end when length is None."""
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if length is not None:
                self.send_header("Content-Length", str(length))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = b"x" * 65536
            sent = 0
            try:
                if head:
                    self.wfile.write(head)
                    sent += len(head)
                while length is None or sent < length:
                    part = chunk if length is None else chunk[: min(len(chunk), length - sent)]
                    self.wfile.write(part)
                    sent += len(part)
                self.wfile.flush()
            except OSError:
                pass  # the client hung up: that is how an endless answer ends

        def send_trickle(self, port, path, body, rate, first=0):
            """body's first bytes at once, then at rate bytes a second (none while rate is 0), the
            rest at once when released."""
            released = threading.Event()
            key = (port, path)
            with state.lock:
                state.trickling.setdefault(key, []).append(released)
            try:
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                # Every byte but the last trickles: the answer counts as trickling exactly
                # while the client still waits for some of it.
                sent = min(first, max(len(body) - 1, 0))
                self.wfile.write(body[:sent])
                self.wfile.flush()
                while sent + 1 < len(body) and not released.is_set():
                    if rate <= 0:
                        released.wait()
                        break
                    self.wfile.write(body[sent:sent + 1])
                    self.wfile.flush()
                    sent += 1
                    released.wait(1.0 / rate)
                with state.lock:
                    state.trickling[key].remove(released)
                    released = None
                self.wfile.write(body[sent:])
                self.wfile.flush()
            except OSError:
                pass  # the client hung up
            finally:
                if released is not None:
                    with state.lock:
                        state.trickling[key].remove(released)

        def do_GET(self):
            port = self.server.server_address[1]
            parsed = urllib.parse.urlsplit(self.path)
            path = re.sub(r"/+", "/", urllib.parse.unquote(parsed.path))
            query = urllib.parse.parse_qs(parsed.query)
            if path == "/control":
                target = query.get("path", [None])[0]
                if target is not None:
                    target = re.sub(r"/+", "/", target)
                answer = b"ok\n"
                with state.lock:
                    if "clear" in query:
                        state.next = {k: v for k, v in state.next.items() if k[0] != port}
                        state.always = {k: v for k, v in state.always.items() if k[0] != port}
                        state.log = [line for line in state.log if not line.startswith("%d " % port)]
                    if "next" in query:
                        state.next.setdefault((port, target), []).append(query["next"][0])
                    if "always" in query:
                        state.always[(port, target)] = query["always"][0]
                    for ask in ("held", "release"):
                        if ask in query:
                            held = state.trickling.get((port, re.sub(r"/+", "/", query[ask][0])), [])
                            if ask == "release":
                                for released in held:
                                    released.set()
                            answer = b"held %d\n" % len(held)
                self.send_body(200, answer, content_type="text/plain")
                return
            if path == "/requests":
                with state.lock:
                    text = "".join(line + "\n" for line in state.log if line.startswith("%d " % port))
                self.send_body(200, text.encode("utf-8"), content_type="text/plain")
                return
            behaviour = state.behaviour(port, path)
            if behaviour == "stall":
                time.sleep(3600)
                return
            if behaviour == "close":
                self.close_connection = True
                return
            if behaviour and behaviour.startswith("slow:"):
                time.sleep(float(behaviour[5:]))
                behaviour = None
            if behaviour and behaviour.startswith("status:"):
                self.send_body(int(behaviour[7:]), b"<html>error</html>\n", content_type="text/html")
                return
            if behaviour and behaviour.startswith("huge:"):
                self.send_filler(b"", int(behaviour[5:]))
                return
            if behaviour and behaviour.startswith("reply:"):
                self.send_body(200, behaviour[6:].encode("utf-8"))
                return
            local = os.path.normpath(os.path.join(state.root, path.lstrip("/")))
            if not local.startswith(state.root + os.sep) or not os.path.isfile(local):
                self.send_body(404, b"<html>not found</html>\n", content_type="text/html")
                return
            with open(local, "rb") as f:
                body = f.read()
            if behaviour == "cut":
                self.send_body(200, body[: len(body) // 2], length=len(body))
                return
            if behaviour == "endless":
                self.send_filler(body, None)
                return
            if behaviour and behaviour.startswith("corrupt:"):
                body = corrupt_entry(body, int(behaviour[8:]))
            if behaviour and behaviour.startswith("long:"):
                body = body + b"x" * int(behaviour[5:])
            if behaviour and behaviour.startswith("trickle:"):
                self.send_trickle(port, path, body, float(behaviour[8:]))
                return
            if behaviour and behaviour.startswith("hold:"):
                self.send_trickle(port, path, body, 0, int(behaviour[5:]))
                return
            self.send_body(200, body)

    return Handler


def corrupt_entry(body, index):
    """Changes the middle byte of the stored data of local entry number index (1-based)."""
    data = bytearray(body)
    offset = 0
    for number in range(1, index + 1):
        if data[offset:offset + 4] != b"PK\x03\x04":
            return body
        compressed, = struct.unpack_from("<I", data, offset + 18)
        name_length, extra_length = struct.unpack_from("<HH", data, offset + 26)
        start = offset + 30 + name_length + extra_length
        if number == index:
            if compressed:
                data[start + compressed // 2] ^= 0x55
            return bytes(data)
        offset = start + compressed
    return body


def png(width, height, rgba):
    """A plain RGBA picture of one colour."""
    raw = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write_demo_tree(root):
    """The demo's update: resource number 1 of package 0 brings a green badge in place of the
    bundle's grey one."""
    files = {
        "version.xml": ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<version>\n"
                        "  <curversion>1.0.0.0.1</curversion>\n  <lastapkpath>lyra-1.0.ipa</lastapkpath>\n"
                        "  <dlgmsg_wifi>新版本已经发布</dlgmsg_wifi>\n"
                        "  <dlgmsg_nowifi>新版本已经发布，建议在无线网络下更新</dlgmsg_nowifi>\n</version>\n"),
        "serverinfo.lua": "-- the servers of the demo\nreturn {}\n",
        "brodcastDB.lua": "-- the broadcasts of the demo\nreturn {}\n",
    }
    badge = png(64, 64, (40, 200, 80, 255))
    for name, text in files.items():
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text)
    os.makedirs(os.path.join(root, "Resources", "res"), exist_ok=True)
    with open(os.path.join(root, "Resources", "res", "update_badge.png"), "wb") as f:
        f.write(badge)
    with open(os.path.join(root, "versionlist.xml"), "w", encoding="utf-8") as f:
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n"
                "  <file path=\"res/update_badge.png\" version=\"1\" size=\"%d\" md5=\"%s\"/>\n</files>\n"
                % (len(badge), hashlib.md5(badge).hexdigest()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--demo-tree")
    args = parser.parse_args()
    root = args.root or args.demo_tree
    if not root:
        parser.error("--root or --demo-tree is needed")
    if args.demo_tree:
        os.makedirs(root, exist_ok=True)
        write_demo_tree(root)
    state = State(root)
    servers = []
    for _ in range(2):
        server = ThreadingHTTPServer(("127.0.0.1", 0), make_handler(state))
        server.daemon_threads = True
        servers.append(server)
    print("port %d %d" % (servers[0].server_address[1], servers[1].server_address[1]), flush=True)
    threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in servers]
    for t in threads:
        t.start()
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
