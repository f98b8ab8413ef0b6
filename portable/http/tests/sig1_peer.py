#!/usr/bin/python3
"""An independent signer and verifier of "tav-sig1" signed requests, used
by sig1-verify-test.cpp to check that our code and a second implementation
agree byte for byte.

  sig1_peer.py sign CASES OUT     each line of CASES: method, target, user,
                                  password, realm, unix time, then header
                                  name and value pairs, tab-separated; each
                                  line of OUT: the x-tav-sigtime value and
                                  the Authorization value, tab-separated.
  sig1_peer.py verify CASES OUT   each line of CASES: method, target,
                                  secret, unix time now, then the header
                                  pairs (Authorization among them); each
                                  line of OUT: "ok" or the reason it failed.
"""
import base64
import calendar
import hashlib
import hmac
import os
import sys
import time
import urllib.parse

SIGNABLE = ["connection", "fr-comp", "host", "fr-user", "secure", "ticket",
            "ticket-new", "to-comp", "uri", "verb", "x-tav-content-crc32",
            "x-tav-seqno", "x-tav-session", "x-tav-sigtime"]
KEY_LABEL = b"TavSig1"
KEEP = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-./_~")


def escape(data, space_as_plus):
    out = []
    for b in data:
        if b in KEEP:
            out.append(chr(b))
        elif b == 0x20 and space_as_plus:
            out.append("+")
        else:
            out.append("%%%02X" % b)
    return "".join(out)


def form_decode(text):
    return urllib.parse.unquote_to_bytes(text.replace("+", " "))


def canonical_digest(method, target, headers, names):
    target = target.lower()
    path, sep, query = target.partition("?")
    canon_query = ""
    if sep:
        pairs = {}
        for piece in query.split("&"):
            name, _, value = piece.partition("=")
            pairs[form_decode(name).lower()] = form_decode(value).lower()
        canon_query = "&".join(escape(k, False) + "=" + escape(pairs[k], False)
                               for k in sorted(pairs))
    if not path:
        path = "/"
    lower = {k.lower(): v for k, v in headers}
    block = "\n".join(n + ":" + lower[n] for n in names)
    canonical = "\n".join([method.upper(), path, canon_query, block, ";".join(names)])
    return hashlib.sha256(canonical.encode("latin-1")).digest()


def derive_key(date, secret, realm, kdf, salt):
    stretched = hashlib.pbkdf2_hmac("sha256", secret.encode(), salt, 10000, 64)
    k = KEY_LABEL + stretched.hex().encode()
    for part in (date.encode(), realm.encode(), kdf.encode(), salt):
        k = hmac.new(k, part, hashlib.sha256).digest()
    return k


def string_to_sign(date, sigtime, realm, salt, digest):
    scope = date + "/" + escape(realm.encode(), True) + "/FAST/" + salt.hex()
    return scope, "\n".join(["TAV-SIG1", sigtime, scope, digest.hex()])


def b64url(data):
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def b64any(text):
    text = text.replace("-", "+").replace("_", "/").rstrip("=")
    return base64.b64decode(text + "=" * (-len(text) % 4))


def sign(fields):
    method, target, user, password, realm, when = fields[:6]
    headers = list(zip(fields[6::2], fields[7::2]))
    t = time.gmtime(int(when))
    sigtime = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", t)
    date = time.strftime("%Y%m%d", t)
    headers.append(("x-tav-sigtime", sigtime))
    present = {k.lower() for k, _ in headers}
    names = [n for n in SIGNABLE if n in present]
    digest = canonical_digest(method, target, headers, names)
    salt = os.urandom(16)
    scope, sts = string_to_sign(date, sigtime, realm, salt, digest)
    secret = hashlib.md5((user + ":" + realm + ":" + password).encode()).hexdigest()
    key = derive_key(date, secret, realm, "FAST", salt)
    sig = hmac.new(key, sts.encode(), hashlib.sha256).digest()
    auth = ("TAV-SIG1 C=" + user.replace("/", "%2F") + "/" + scope +
            ", SH=" + b64url(";".join(names).encode()) + ", SI=" + b64url(sig))
    return sigtime + "\t" + auth


def verify(fields):
    method, target, secret, now = fields[:4]
    headers = list(zip(fields[4::2], fields[5::2]))
    lower = {k.lower(): v for k, v in headers}
    scheme, _, rest = lower["authorization"].partition(" ")
    if scheme.upper() != "TAV-SIG1":
        return "wrong scheme"
    params = dict(p.strip().split("=", 1) for p in rest.split(","))
    elems = (params["C"].split("/") + [""] * 5)[:5]
    date, realm, kdf, salt_hex = elems[1], form_decode(elems[2]).decode(), elems[3], elems[4]
    sigtime = lower["x-tav-sigtime"]
    signed = time.strptime(sigtime, "%Y-%m-%dT%H:%M:%S.000Z")
    if abs(int(now) - calendar.timegm(signed)) > 900:
        return "skew"
    names = b64any(params["SH"]).decode().split(";")
    digest = canonical_digest(method, target, headers, names)
    salt = bytes.fromhex(salt_hex)
    _, sts = string_to_sign(date, sigtime, realm, salt, digest)
    key = derive_key(date, secret, realm, kdf, salt)
    sig = hmac.new(key, sts.encode(), hashlib.sha256).digest()
    return "ok" if hmac.compare_digest(sig, b64any(params["SI"])) else "signature mismatch"


def main():
    mode, cases, out = sys.argv[1:4]
    run = sign if mode == "sign" else verify
    with open(cases, encoding="latin-1") as f, open(out, "w", encoding="latin-1") as o:
        for line in f:
            o.write(run(line.rstrip("\n").split("\t")) + "\n")


if __name__ == "__main__":
    main()
