#!/usr/bin/env python3
"""A local game server for the demo and the tests.

Listens on 127.0.0.1 (port 0 picks a free one unless --port is given), prints
"port N" on standard output once listening, then plays a scenario file, one command
per line (blank lines and lines starting with # are skipped):

  accept                        wait for the client to connect
  write BYTES                   one write of raw bytes
  frame MODE ACTION [FLAG] [BYTES]
                                one write of one frame: 2-byte big-endian length, mode,
                                action, flag (default 0), body
  zframe BYTES [gzip]           one write of one compressed frame: the 0x78 0x9C marker
                                bytes, then a zlib (or gzip) stream of BYTES
  burst COUNT MODE ACTION [BYTES]
                                COUNT frames in a single write; the body of frame i is
                                BYTES followed by i as a 4-byte big-endian number
  split AT BYTES                the bytes in two writes, the first AT bytes long, with a
                                short pause between them
  pause MS                      sleep
  expect BYTES                  read one client frame; it must equal BYTES
  expect-any                    read one client frame, whatever it holds
  echo COUNT                    read COUNT client frames and send each back unchanged
  reply COUNT MODE ACTION       read COUNT client frames; answer each with a frame of
                                MODE and ACTION whose body is the client frame's fields
  wait-close                    wait until the client closes the connection
  close                         close the connection (the client sees an orderly end)
  reset                         abort the connection (the client sees a reset)

BYTES is hexadecimal (spaces not allowed; "-" for none) or "text:" followed by UTF-8
text; parts joined with "+" are concatenated (a "text:" part must come last). Exit status 0 when the whole scenario ran, 1 with a message on standard error
when an expectation failed or the client went away, 2 for a bad scenario.
"""

import argparse
import os
import socket
import struct
import sys
import time
import zlib

# How long the server waits for a client to connect or to send what the scenario reads next.
# A sanitized runner on a busy machine takes longer than that to start: tests lengthen it
# through LYRA_GAME_SERVER_TIMEOUT (seconds).
TIMEOUT_SECONDS = float(os.environ.get("LYRA_GAME_SERVER_TIMEOUT", "20"))


class ScenarioError(Exception):
    pass


class Mismatch(Exception):
    pass


def parse_bytes(token):
    if token.startswith("text:"):
        return token[5:].encode("utf-8")
    if "+text:" in token:
        head, text = token.split("+text:", 1)
        return parse_bytes(head) + text.encode("utf-8")
    if "+" in token:
        return b"".join(parse_bytes(part) for part in token.split("+"))
    if token == "-":
        return b""
    if token.startswith("text:"):
        return token[5:].encode("utf-8")
    try:
        return bytes.fromhex(token)
    except ValueError:
        raise ScenarioError("not hexadecimal: " + token)


def make_frame(mode, action, flag, body):
    payload = bytes([mode & 0xFF, action & 0xFF, flag & 0xFF]) + body
    if len(payload) > 0xFFFF:
        raise ScenarioError("frame longer than 65,535 bytes")
    return struct.pack(">H", len(payload)) + payload


def compress(body, gzip_form):
    if gzip_form:
        packer = zlib.compressobj(9, zlib.DEFLATED, 16 + 15)
        return packer.compress(body) + packer.flush()
    return zlib.compress(body)


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("client closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_frame(conn):
    head = read_exact(conn, 2)
    (n,) = struct.unpack(">H", head)
    return head + read_exact(conn, n)


def run(lines, listener, out):
    conn = None

    def need_conn(command):
        if conn is None:
            raise ScenarioError("'%s' before 'accept'" % command)
        return conn

    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        words = line.split()
        command, args = words[0], words[1:]
        try:
            if command == "accept":
                conn, _ = listener.accept()
                conn.settimeout(TIMEOUT_SECONDS)
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            elif command == "write":
                need_conn(command).sendall(parse_bytes(args[0]))
            elif command == "frame":
                mode, action = int(args[0], 0), int(args[1], 0)
                flag = int(args[2], 0) if len(args) > 2 else 0
                body = parse_bytes(args[3]) if len(args) > 3 else b""
                need_conn(command).sendall(make_frame(mode, action, flag, body))
            elif command == "zframe":
                body = parse_bytes(args[0])
                gzip_form = len(args) > 1 and args[1] == "gzip"
                stream = compress(body, gzip_form)
                payload = bytes([0x78, 0x9C]) + stream
                need_conn(command).sendall(struct.pack(">H", len(payload)) + payload)
            elif command == "burst":
                count, mode, action = int(args[0]), int(args[1], 0), int(args[2], 0)
                body = parse_bytes(args[3]) if len(args) > 3 else b""
                data = b"".join(make_frame(mode, action, 0, body + struct.pack(">I", i)) for i in range(count))
                need_conn(command).sendall(data)
            elif command == "split":
                at, data = int(args[0]), parse_bytes(args[1])
                c = need_conn(command)
                c.sendall(data[:at])
                time.sleep(0.05)
                c.sendall(data[at:])
            elif command == "pause":
                time.sleep(int(args[0]) / 1000.0)
            elif command == "expect":
                want = parse_bytes(args[0])
                got = read_frame(need_conn(command))
                if got != want:
                    raise Mismatch("expected %s, got %s" % (want.hex(), got.hex()))
                out.write("got %s\n" % got.hex())
                out.flush()
            elif command == "expect-any":
                got = read_frame(need_conn(command))
                out.write("got %s\n" % got.hex())
                out.flush()
            elif command == "echo":
                c = need_conn(command)
                for _ in range(int(args[0])):
                    c.sendall(read_frame(c))
            elif command == "reply":
                count, mode, action = int(args[0]), int(args[1], 0), int(args[2], 0)
                c = need_conn(command)
                for _ in range(count):
                    got = read_frame(c)
                    c.sendall(make_frame(mode, action, 0, got[5:]))
            elif command == "wait-close":
                c = need_conn(command)
                while c.recv(65536):
                    pass
            elif command == "close":
                c = need_conn(command)
                c.shutdown(socket.SHUT_RDWR)
                c.close()
                conn = None
            elif command == "reset":
                c = need_conn(command)
                c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                c.close()
                conn = None
            else:
                raise ScenarioError("unknown command '%s'" % command)
        except (IndexError, ValueError) as error:
            raise ScenarioError("line %d: bad arguments for '%s' (%s)" % (number, command, error))
        except ScenarioError as error:
            raise ScenarioError("line %d: %s" % (number, error))
        except Mismatch as error:
            raise Mismatch("line %d: %s" % (number, error))
        except (OSError, ConnectionError) as error:
            raise ConnectionError("line %d: %s: %s" % (number, command, error))
    if conn is not None:
        conn.close()


def main():
    parser = argparse.ArgumentParser(description="Local game server driven by a scenario file.")
    parser.add_argument("scenario", help="scenario file ('-' for standard input)")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    try:
        if options.scenario == "-":
            lines = sys.stdin.read().splitlines()
        else:
            with open(options.scenario, encoding="utf-8") as f:
                lines = f.read().splitlines()
    except OSError as error:
        print("gameserver: cannot read scenario: %s" % error, file=sys.stderr)
        return 2
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind(("127.0.0.1", options.port))
    except OSError as error:
        print("gameserver: cannot listen on port %d: %s" % (options.port, error), file=sys.stderr)
        return 2
    listener.listen(4)
    listener.settimeout(TIMEOUT_SECONDS)
    print("port %d" % listener.getsockname()[1], flush=True)
    try:
        run(lines, listener, sys.stdout)
    except ScenarioError as error:
        print("gameserver: %s" % error, file=sys.stderr)
        return 2
    except (Mismatch, ConnectionError, OSError) as error:
        print("gameserver: %s" % error, file=sys.stderr)
        return 1
    finally:
        listener.close()
    print("done", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
