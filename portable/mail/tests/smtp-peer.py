#!/usr/bin/python3
# smtp-peer.py: a recording SMTP server for the mail tests, on aiosmtpd.
#
# Listens on 127.0.0.1 at a port the kernel chooses and writes that port
# into --port-file once it accepts. Every command line it receives goes,
# one per line, into --transcript (AUTH arguments included, so that a test
# can see whether a login went out and over what); every mail it accepts
# goes into the Maildir --maildir.
#
#   --tls            TLS from the first byte (--cert, --key)
#   --starttls       offer STARTTLS (--cert, --key)
#   --refuse-starttls  offer STARTTLS but answer it "454 4.7.0 ..."
#   --user U --password P  accept AUTH LOGIN and AUTH PLAIN for U / P,
#                    also in the clear
#   --rcpt-reply R   answer every RCPT TO with the reply R ("550 5.1.1 ...")
#   --data-reply R   answer the end of the data with R instead of 250
#   --drop-in-data   close the connection when the data has arrived,
#                    without a reply
#   --greeting R     the greeting line (a multi-line reply when R holds
#                    "\n")
#   --oauth-user U --oauth-token T  accept AUTH XOAUTH2 for U with the
#                    bearer token T; another token is refused with a 334
#                    challenge (the error in Base64) and, after the
#                    client's empty line, 535
import argparse
import asyncio
import mailbox
import os
import ssl
import sys

from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import SMTP, AuthResult

ap = argparse.ArgumentParser()
ap.add_argument("--port-file", required=True)
ap.add_argument("--transcript", required=True)
ap.add_argument("--maildir", required=True)
ap.add_argument("--cert")
ap.add_argument("--key")
ap.add_argument("--tls", action="store_true")
ap.add_argument("--starttls", action="store_true")
ap.add_argument("--refuse-starttls", action="store_true")
ap.add_argument("--user")
ap.add_argument("--password")
ap.add_argument("--rcpt-reply")
ap.add_argument("--data-reply")
ap.add_argument("--drop-in-data", action="store_true")
ap.add_argument("--greeting")
ap.add_argument("--oauth-user")
ap.add_argument("--oauth-token")
args = ap.parse_args()


def record(line):
    with open(args.transcript, "a") as f:
        f.write(line + "\n")


class Handler(Mailbox):
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if args.rcpt_reply:
            return args.rcpt_reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if args.drop_in_data:
            session.peer_transport_to_drop.close()
            return "250 never seen"
        if args.data_reply:
            return args.data_reply
        return await super().handle_DATA(server, session, envelope)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (args.user is not None and auth_data.login.decode() == args.user and
          auth_data.password.decode() == args.password)
    return AuthResult(success=ok)


class RecordingSmtp(SMTP):
    async def auth_XOAUTH2(self, _, auth_args):
        if args.oauth_user is None:
            return AuthResult(success=False, handled=False)
        import base64
        try:
            sent = base64.b64decode(auth_args[1]).decode()
        except Exception:
            sent = ""
        if sent == "user=%s\x01auth=Bearer %s\x01\x01" % (args.oauth_user, args.oauth_token):
            return AuthResult(success=True)
        challenge = base64.b64encode(b'{"status":"401","schemes":"bearer"}').decode()
        await self.push("334 " + challenge)
        await self._reader.readline()  # the client's empty line ends the exchange
        return AuthResult(success=False, handled=False)

    async def smtp_STARTTLS(self, arg):
        if args.refuse_starttls:
            await self.push("454 4.7.0 TLS not available due to temporary reason")
            return
        await super().smtp_STARTTLS(arg)

    def connection_made(self, transport):
        super().connection_made(transport)
        self.session.peer_transport_to_drop = transport
        if args.greeting:
            self._fixed_greeting = args.greeting

    async def push(self, status):
        # The greeting is the first thing pushed on a connection.
        if getattr(self, "_fixed_greeting", None) and status.startswith("220 "):
            status, self._fixed_greeting = self._fixed_greeting, None
            lines = status.split("\\n")
            for l in lines[:-1]:
                await super().push(l)
            status = lines[-1]
        await super().push(status)


def recorded(name, orig):
    async def f(self, arg):
        record(name + ("" if not arg else " " + arg))
        return await orig(self, arg)
    return f


for cmd in ("EHLO", "HELO", "AUTH", "MAIL", "RCPT", "DATA", "QUIT", "RSET", "NOOP", "STARTTLS"):
    setattr(RecordingSmtp, "smtp_" + cmd,
            recorded(cmd, getattr(RecordingSmtp, "smtp_" + cmd)))

ctx = None
if args.cert:
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(args.cert, args.key)

mailbox.Maildir(args.maildir, create=True)
handler = Handler(args.maildir)


def factory():
    kw = dict(auth_require_tls=False, authenticator=authenticator,
              auth_exclude_mechanism=["CRAM-MD5"])
    if args.user is None and args.oauth_user is None:
        kw = dict()
    if args.starttls or args.refuse_starttls:
        kw["tls_context"] = ctx
        kw["require_starttls"] = False
    return RecordingSmtp(handler, hostname="peer.test", **kw)


async def main():
    loop = asyncio.get_running_loop()
    srv = await loop.create_server(factory, "127.0.0.1", 0, ssl=ctx if args.tls else None)
    port = srv.sockets[0].getsockname()[1]
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, args.port_file)
    await srv.serve_forever()


asyncio.run(main())
