#!/usr/bin/env python3
"""The game's account and payment server, for this machine only (127.0.0.1).

It answers every request of the account client and the payment client: registration and
login, quick registration, the game-server login, the channel logins (TBT, YD, JY and the
common form whose URL the scripts build), the 360 token exchange and receipt verification.
Signatures are checked with the signing key, which it reads from the client's own source
(Classes/network/SigningKey.h), so the key is written in one place only.

    accountserver.py [--state DIR] [--port N] [--tls CERT KEY]

Prints "port N" on its first line once it listens. With --tls it also answers over HTTPS with
the certificate CERT (PEM) and its key KEY, on a second port, and the line is "port N tls M";
the steering requests below work on both. Accounts, issued tokens and credited
receipts are kept in DIR/accounts.json when --state is given (so a second run knows the
accounts of the first), otherwise in memory.

Tests steer it over HTTP:
    GET /control?next=BEHAVIOUR   queue a behaviour for the next account or payment request
    GET /control?clear=1          forget queued behaviours and the request log
    GET /requests                 the request log: one JSON object per line
                                  {"method", "path", "query", "body"}
BEHAVIOUR is one of: empty (200 with no body), notjson, status:CODE, slow:SECONDS (then the
normal answer), cut (announces more bytes than it sends, then closes), close (closes without
answering), reply:TEXT (exactly TEXT as the body), redirect:URL (302 to URL).
"""
import argparse
import hashlib
import json
import os
import re
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
KEY_HEADER = os.path.join(HERE, "..", "..", "Classes", "network", "SigningKey.h")

# Error codes of the account server; 1 means accepted.
OK = 1
USER_EXISTS = 2
BAD_PASSWORD = 3
BAD_SIGNATURE = 4
BAD_GAME_LOGIN = 5
NO_SUCH_USER = 6
BAD_REQUEST = 7
CREDITED_BEFORE = 100201


def read_signing_key():
    with open(KEY_HEADER, encoding="utf-8") as f:
        match = re.search(r'kSigningKey\[\]\s*=\s*"([0-9A-Za-z]{32})"', f.read())
    if not match:
        raise SystemExit("accountserver: no signing key in " + KEY_HEADER)
    return match.group(1)


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def parse_fields(text):
    """The fields of a query or body as sent: split at '&' and the first '=', no decoding
    (the client sends its values without percent-encoding, and signs them that way)."""
    fields = {}
    if not text:
        return fields
    for part in text.split("&"):
        name, _, value = part.partition("=")
        fields[name] = value
    return fields


class State:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.path = path
        self.data = {"accounts": {}, "next_uid": 1000, "receipts": [], "tokens": {}, "quick": 0}
        if path and os.path.exists(path):
            try:
                with open(path, encoding="utf-8") as f:
                    self.data.update(json.load(f))
            except (OSError, ValueError):
                pass
        self.behaviours = []
        self.log = []

    def save(self):
        if not self.path:
            return
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(self.data, f, indent=1, sort_keys=True)
        os.replace(tmp, self.path)

    def account_for(self, user, password=None, create=False):
        accounts = self.data["accounts"]
        if user not in accounts and create:
            uid = str(self.data["next_uid"])
            self.data["next_uid"] += 1
            accounts[user] = {"pwd": password, "uid": uid, "guid": md5("guid" + user + uid)}
        return accounts.get(user)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "accountserver/1"

    def log_message(self, fmt, *args):
        # Every request is in the request log; stderr is kept for the server's own errors.
        pass

    # Plumbing -------------------------------------------------------------------------

    def send_body(self, body, status=200):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_json(self, value):
        self.send_body(json.dumps(value, ensure_ascii=False))

    def misbehave(self):
        """Applies the next queued behaviour; True when the request is fully answered."""
        state = self.server.state
        with state.lock:
            behaviour = state.behaviours.pop(0) if state.behaviours else None
        if behaviour is None:
            return False
        kind, _, arg = behaviour.partition(":")
        if kind == "empty":
            self.send_body("")
        elif kind == "notjson":
            self.send_body("<html><body>gateway error</body></html>")
        elif kind == "status":
            self.send_body("", int(arg or "500"))
        elif kind == "slow":
            time.sleep(float(arg or "1"))
            return False
        elif kind == "cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"errorcode":1,')
            self.wfile.flush()
            self.close_now()
        elif kind == "close":
            self.close_now()
        elif kind == "reply":
            self.send_body(arg)
        elif kind == "redirect":
            self.send_response(302)
            self.send_header("Location", arg)
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.send_body("")
        return True

    def close_now(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def record(self, method, path, query, body):
        state = self.server.state
        with state.lock:
            state.log.append({"method": method, "path": path, "query": query, "body": body})

    # Requests -------------------------------------------------------------------------

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/control":
            self.control(query)
            return
        if path == "/requests":
            with self.server.state.lock:
                lines = "".join(json.dumps(entry, ensure_ascii=False) + "\n" for entry in self.server.state.log)
            self.send_body(lines)
            return
        self.record("GET", path, query, "")
        if self.misbehave():
            return
        self.send_json(self.account_request(parse_fields(query)))

    def do_POST(self):
        path, _, query = self.path.partition("?")
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length > 0 else ""
        self.record("POST", path, query, body)
        if self.misbehave():
            return
        self.send_json(self.pay_request(parse_fields(body)))

    def control(self, query):
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        state = self.server.state
        with state.lock:
            if "clear" in params:
                state.behaviours.clear()
                state.log.clear()
            for behaviour in params.get("next", []):
                state.behaviours.append(behaviour)
        self.send_body("ok")

    def account_request(self, f):
        key = self.server.key
        state = self.server.state
        action = f.get("a", "")
        with state.lock:
            try:
                if action in ("login", "reg") and "pwd" in f:
                    return self.own_account(state, f, key, action)
                if action == "login":
                    return self.channel_login(state, f, key)
                if action == "quickreg":
                    if f.get("key") != md5(f.get("time", "") + key):
                        return {"errorcode": BAD_SIGNATURE}
                    state.data["quick"] += 1
                    state.save()
                    return {"errorcode": OK, "uname": "player%04d" % state.data["quick"]}
                if action == "loginserver":
                    return self.game_login(state, f, key)
                if action == "get_token":
                    code = f.get("code", "")
                    if not code or code.startswith("bad"):
                        return {"errorcode": "0"}
                    token = "T" + md5("token" + code)[:12]
                    state.data["tokens"][token] = code
                    state.save()
                    return {"errorcode": "1", "access_token": token, "expires_in": "7200"}
                if action == "get_user":
                    code = state.data["tokens"].get(f.get("token", ""))
                    if code is None:
                        return {"errorcode": "0"}
                    return {"id": "360" + md5("user" + code)[:8], "name": "q" + code}
                if action == "refresh_token":
                    old = f.get("token", "")
                    code = state.data["tokens"].get(old, old)
                    token = "R" + md5("refresh" + old)[:12]
                    state.data["tokens"][token] = code
                    state.save()
                    return {"errorcode": "1", "access_token": token, "expires_in": "7200"}
            except Exception as error:  # a malformed request gets an answer, not a dead server
                sys.stderr.write("accountserver: %r\n" % error)
        return {"errorcode": BAD_REQUEST}

    @staticmethod
    def own_account(state, f, key, action):
        user, pwd, t = f.get("user", ""), f.get("pwd", ""), f.get("time", "")
        if f.get("key") != md5(user + pwd + t + key):
            return {"errorcode": BAD_SIGNATURE}
        if not user or not re.fullmatch(r"[0-9a-f]{32}", pwd):
            return {"errorcode": BAD_REQUEST}
        account = state.account_for(user)
        if action == "reg":
            if account is not None:
                return {"errorcode": USER_EXISTS}
            account = state.account_for(user, pwd, create=True)
            state.save()
        elif account is None:
            return {"errorcode": NO_SUCH_USER}
        elif account["pwd"] != pwd:
            return {"errorcode": BAD_PASSWORD}
        return {"errorcode": OK, "guid": account["guid"], "platform": "lyra", "uid": account["uid"]}

    @staticmethod
    def channel_login(state, f, key):
        user = f.get("user", "")
        if "usertoken" in f:  # YD
            platform, token = "yd", f["usertoken"]
            ok = f.get("key") == md5(f.get("appid", "") + user + token + key)
        elif "sessionid" in f and "appid" not in f:  # JY
            platform, token = "jy", f["sessionid"]
            ok = f.get("key") == md5(user + token + key)
        elif "token" in f and "time" in f:  # TBT
            platform, token = "tbt", f["token"]
            ok = f.get("key") == md5(user + f["time"] + key)
        elif "channel" in f:  # the common form, built by the scripts
            platform, token = f["channel"], f.get("token", "")
            ok = f.get("key") == md5(user + token + key)
        else:
            return {"errorcode": BAD_REQUEST}
        if not ok:
            return {"errorcode": BAD_SIGNATURE}
        if token.startswith("expired"):
            return {"errorcode": 100104}
        account = state.account_for(platform + ":" + user, "", create=True)
        # The client goes on to the game server with the channel's user id, except after the
        # replies that carry "uid" (PP and the common form).
        account["channel_uid"] = user
        state.save()
        return {"errorcode": OK, "guid": account["guid"], "platform": platform, "uid": account["uid"]}

    @staticmethod
    def game_login(state, f, key):
        platform, server, uid, guid = f.get("platform", ""), f.get("server", ""), f.get("user", ""), f.get("hash", "")
        if f.get("key") != md5(platform + server + uid + guid + key):
            return {"errorcode": BAD_SIGNATURE}
        known = any(uid in (a["uid"], a.get("channel_uid")) and a["guid"] == guid
                    for a in state.data["accounts"].values())
        return {"errorcode": OK if known and server else BAD_GAME_LOGIN}

    def pay_request(self, f):
        key = self.server.key
        state = self.server.state
        with state.lock:
            appid, serial, server, user = (f.get(n, "") for n in ("appid", "ordersn", "server", "user"))
            if f.get("key") != md5(appid + serial + server + user + key):
                return {"errorcode": BAD_SIGNATURE}
            receipt = f.get("receipt", "")
            if not receipt or f.get("sandbox") != "0":
                return {"errorcode": BAD_REQUEST}
            if receipt in state.data["receipts"]:
                return {"errorcode": CREDITED_BEFORE}
            state.data["receipts"].append(receipt)
            state.save()
            return {"errorcode": OK}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", help="directory that keeps the accounts between runs")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="also answer over HTTPS with this certificate and key")
    args = parser.parse_args()
    state_path = None
    if args.state:
        os.makedirs(args.state, exist_ok=True)
        state_path = os.path.join(args.state, "accounts.json")
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.key = read_signing_key()
    server.state = State(state_path)
    line = "port %d" % server.server_address[1]
    if args.tls:
        import ssl
        secure = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        secure.daemon_threads = True
        secure.key = server.key
        secure.state = server.state
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        threading.Thread(target=secure.serve_forever, daemon=True).start()
        line += " tls %d" % secure.server_address[1]
    print(line, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
