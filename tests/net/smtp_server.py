"""Loopback SMTP servers for the net tests.

The real one is aiosmtpd with AUTH LOGIN offered over plain text; beside it stand small
servers that misbehave on purpose. Prints {"name": port, ...} on the first line of stdout,
then serves until killed or until the program that started it ends. Every mail received is
appended to the log file as JSON.

    smtp_server.py LOG [ADDRESS:PORT [MODE]]

ADDRESS:PORT places the real server (by default 127.0.0.1 on any free port); with MODE, the
misbehaving server of that name serves there instead. The scripted servers note each session as a
"session" entry: the commands, the bytes of mail text, whether the final dot came and how the
session ended. SMTP_TARPIT_S sets the delay of each reply of the tarpit (by default 0.5 s),
SMTP_STALL_S how long stopreading reads nothing (by default 1.5 s)."""
import asyncio
import json
import socket
import logging
import os
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult

from lifeline import end_with_parent

end_with_parent()

LOG = sys.argv[1]
PLACE = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1:0"
PLACE_MODE = sys.argv[3] if len(sys.argv) > 3 else None
TARPIT_S = float(os.environ.get("SMTP_TARPIT_S", "0.5"))
STALL_S = float(os.environ.get("SMTP_STALL_S", "1.5"))  # how long stopreading holds off
logging.getLogger("mail.log").setLevel(logging.ERROR)  # aiosmtpd warns about its own legacy fields
USER = b"mailer@example.org"
PASSWORD = b"p@ss:w/rd"


def log(entry):
    entry["time"] = time.time()
    with open(LOG, "a") as out:
        out.write(json.dumps(entry) + "\n")


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == USER and auth_data.password == PASSWORD
    session.mechanism = mechanism
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        session.ehlo_count = getattr(session, "ehlo_count", 0) + 1
        return responses

    async def handle_MAIL(self, server, session, envelope, address, options):
        if address == "blocked@example.org":
            return "553 5.7.1 Sender refused"
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address == "refused@example.org":
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        auth = getattr(session, "auth_data", None)
        log({
            "event": "mail",
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "data": envelope.original_content.decode("utf-8", "surrogateescape"),
            "login": auth.login.decode() if auth else None,
            "mechanism": getattr(session, "mechanism", None),
            "ehlo": getattr(session, "host_name", None),
            "ehlo_count": getattr(session, "ehlo_count", 0),
        })
        return "250 Message accepted"

    async def handle_QUIT(self, server, session, envelope):
        log({"event": "quit", "ehlo_count": getattr(session, "ehlo_count", 0)})
        return "221 Bye"


def listener(address="127.0.0.1", port=0):
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, port))
    sock.listen(16)
    return sock


async def bad_greeting(reader, writer):
    writer.write(b"554 5.3.2 Not now\r\n")
    await writer.drain()
    await reader.read()


async def bad_introduction(reader, writer):
    writer.write(b"220 ready\r\n")
    await writer.drain()
    while await reader.readline():
        writer.write(b"502 5.5.2 Not understood\r\n")
        await writer.drain()


async def silent(reader, writer):
    await reader.read()


async def drop_after_introduction(reader, writer):
    writer.write(b"220 ready\r\n")
    await writer.drain()
    line = await reader.readline()
    if line.upper().startswith((b"EHLO", b"HELO")):
        writer.write(b"250 ok\r\n")
        await writer.drain()
        await reader.readline()
    writer.close()


async def drop_during_data(reader, writer):
    """Takes the envelope, then closes while the mail's text comes."""
    writer.write(b"220 ready\r\n")
    await writer.drain()
    while True:
        line = await reader.readline()
        if not line:
            break
        command = line.upper()
        if command.startswith(b"DATA"):
            writer.write(b"354 go ahead\r\n")
            await writer.drain()
            await reader.readline()
            break
        writer.write(b"250 ok\r\n")
        await writer.drain()
    writer.close()


def scripted(mode):
    """A whole dialogue, misbehaving as its mode says:
    tarpit: every reply comes TARPIT_S late; nodot: the final dot is never answered;
    early: "354" and "250" come together, and "554" answers the final dot; stopreading: after
    "354" nothing is read for STALL_S, then all that comes is taken; authmismatch: the
    authentications offered are PLAIN and CRAM-MD5 only."""
    delay = TARPIT_S if mode == "tarpit" else 0
    auth = "PLAIN CRAM-MD5" if mode == "authmismatch" else "LOGIN"

    async def serve(reader, writer):
        got = {"event": "session", "mode": mode, "commands": [], "data_bytes": 0, "dot": False,
               "end": "closed"}

        async def reply(text):
            await asyncio.sleep(delay)
            writer.write(text.encode())
            await writer.drain()

        async def data():
            """The mail's text up to the final dot; False when the connection ended first."""
            while True:
                line = await reader.readline()
                if not line:
                    return False
                if line == b".\r\n":
                    got["dot"] = True
                    return True
                got["data_bytes"] += len(line)

        try:
            await reply("220 ready\r\n")
            while True:
                line = await reader.readline()
                if not line:
                    break
                word = line.split(b" ")[0].strip().upper().decode("ascii", "replace")
                got["commands"].append(word)
                if word == "EHLO":
                    await reply("250-test.example\r\n250 AUTH " + auth + "\r\n")
                elif word == "AUTH":
                    for answer in ["334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n"]:
                        await reply(answer)
                        await reader.readline()
                    await reply("235 ok\r\n")
                elif word == "QUIT":
                    got["end"] = "quit"
                    await reply("221 bye\r\n")
                    break
                elif word == "DATA":
                    await reply("354 go ahead\r\n250 ok\r\n" if mode == "early"
                                else "354 go ahead\r\n")
                    if mode == "stopreading":
                        await asyncio.sleep(STALL_S)
                    if not await data():
                        break
                    if mode == "nodot":
                        await reader.read()
                        break
                    await reply("554 5.6.0 rejected\r\n" if mode == "early" else "250 accepted\r\n")
                else:
                    await reply("250 ok\r\n")
        except ConnectionError:
            got["end"] = "reset"
        finally:
            log(got)
            writer.close()
    return serve


SCRIPTED = ["tarpit", "nodot", "early", "stopreading", "authmismatch"]


async def main():
    loop = asyncio.get_running_loop()
    ports = {}
    servers = []
    address, _, port = PLACE.rpartition(":")
    misbehaving = dict([("badgreeting", bad_greeting), ("badintroduction", bad_introduction),
                        ("silent", silent), ("drop", drop_after_introduction),
                        ("dropdata", drop_during_data)] + [(m, scripted(m)) for m in SCRIPTED])
    sock = listener(address, int(port))
    if PLACE_MODE:
        servers.append(await asyncio.start_server(misbehaving[PLACE_MODE], sock=sock))
    else:
        servers.append(await loop.create_server(
            lambda: SMTP(Handler(), authenticator=authenticator, auth_require_tls=False,
                         hostname="test.example"), sock=sock))
    ports["smtp"] = sock.getsockname()[1]
    for name, serve in misbehaving.items():
        sock = listener()
        servers.append(await asyncio.start_server(serve, sock=sock))
        ports[name] = sock.getsockname()[1]
    print(json.dumps(ports), flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
