"""The demo shop's side of the encrypted exchange: its three secure pages and the decryption of
what arrives, all done by tranzo-crypt as a shop's web server would call it.

Keys live in KEYS (server.pub, server.sec, session.key while a session is open); the FTP files
are those of the shop's FTP folder. A fault name makes one page misbehave for the tests:
  public-key-page   the public-key page answers with an error
  accept-other-text the accepting page answers "OK" with a check text of its own
  accept-html-error the accepting page answers with an HTML error page
  key-upload        the uploaded session key cannot be stored (a folder stands in its place)
  swap-offered      someone who may write to the FTP folder swaps two files the server offers
                    encrypted in the session (the price list and the stock list)
  huge-public-key   the public key file offered is a megabyte long
  bad-public-key    the public key file offered is a short text that is no key
Each encrypted file is bound to its name and its way (tranzo-crypt's NAME argument).
"""

import os
import subprocess

WIRE = "cp1250"
FAULTS = ("public-key-page", "accept-other-text", "accept-html-error", "key-upload",
          "swap-offered", "huge-public-key", "bad-public-key")
# Files the server offers encrypted while a session is open: single files as ".zie", files
# fetched by list as ".ief".
OFFERED = {"texts": ".zie", "export": ".ief"}
TOOL_TIMEOUT = 60  # seconds for one tranzo-crypt call


class SecureShop:
    def __init__(self, ftp_dir, keys_dir, crypt, fault=None):
        self.ftp = ftp_dir
        self.keys = keys_dir
        self.crypt = crypt
        self.fault = fault
        os.makedirs(self.keys, exist_ok=True)
        os.chmod(self.keys, 0o700)
        if fault == "key-upload":
            os.makedirs(os.path.join(self.ftp, "texts", "Session.key"), exist_ok=True)

    def key(self, name):
        return os.path.join(self.keys, name)

    def run(self, *args):
        return subprocess.run([self.crypt] + list(args), capture_output=True,
                              timeout=TOOL_TIMEOUT)

    def session_open(self):
        return os.path.isfile(self.key("session.key"))

    def pages(self, shop_folder):
        base = "/%s/scripts/secure/" % shop_folder
        return {base + "GetPublicKey.asp": self.get_public_key,
                base + "AcceptSessionKey.asp": self.accept_session_key,
                base + "DisableSessionKey.asp": self.disable_session_key}

    def get_public_key(self, _request):
        if self.fault == "public-key-page":
            return {"status": 500, "body": ["<html><body>", "Klíč nelze připravit", "CHYBA"]}
        if not os.path.isfile(self.key("server.sec")):
            if self.run("keygen", self.key("server.pub"), self.key("server.sec")).returncode:
                return {"body": ["Klíč nelze vytvořit", "CHYBA"]}
        os.makedirs(os.path.join(self.ftp, "texts"), exist_ok=True)
        with open(self.key("server.pub"), "rb") as src:
            data = src.read()
        if self.fault == "huge-public-key":
            data += b"x" * (1 << 20)
        elif self.fault == "bad-public-key":
            data = b"no key here\r\n"
        with open(os.path.join(self.ftp, "texts", "ServerPublic.Key"), "wb") as dst:
            dst.write(data)
        return {"body": ["Veřejný klíč připraven", "OK"]}

    def accept_session_key(self, _request):
        if self.fault == "accept-html-error":
            return {"status": 500, "body": [
                "<html><head><title>Chyba</title></head><body>",
                "<h1>Chyba</h1>", "<b>Chyba 500:</b> klíč seance nelze přijmout"]}
        result = self.run("open-session", self.key("server.pub"), self.key("server.sec"),
                          os.path.join(self.ftp, "texts", "Session.key"),
                          self.key("session.key"))
        if result.returncode:
            return {"body": ["<html><body>", "Klíč seance nelze otevřít (%d)" % result.returncode,
                             "CHYBA"]}
        check = result.stdout.rstrip(b"\r\n").decode(WIRE)
        if self.fault == "accept-other-text":
            check = "1.1.2000 0:00:00 - 1"
        self.offer_encrypted()
        if self.fault == "swap-offered":
            self.swap_offered()
        return {"body": ["<html><body>", "Klíč seance přijat", "OK " + check]}

    def disable_session_key(self, _request):
        if self.session_open():
            self.run("close-session", self.key("session.key"))
        return {"body": ["Klíč seance zrušen", "OK"]}

    def offer_encrypted(self):
        for folder, suffix in OFFERED.items():
            path = os.path.join(self.ftp, folder)
            if not os.path.isdir(path):
                continue
            for name in sorted(os.listdir(path)):
                plain = os.path.join(path, name)
                if name.endswith((".zie", ".ief")) or name in ("ServerPublic.Key", "Session.key") \
                        or not os.path.isfile(plain):
                    continue
                self.run("encrypt", self.key("session.key"), name, plain, plain + suffix)

    def swap_offered(self):
        offered = [os.path.join(self.ftp, folder, name)
                   for folder, suffix in sorted(OFFERED.items())
                   for name in sorted(os.listdir(os.path.join(self.ftp, folder)))
                   if name.endswith(suffix)]
        first, second = offered[0], offered[1]
        os.replace(first, first + ".swap")
        os.replace(second, first)
        os.replace(first + ".swap", second)

    def decrypt_arrivals(self, folders):
        """Decrypts what arrived while the session is open: NAME.zie into NAME, and a file
        sent by list (its name unchanged) into itself, kept as NAME.ief. Returns the names
        that did not decrypt."""
        failed = []
        if not self.session_open():
            return failed
        for folder in folders:
            path = os.path.join(self.ftp, folder)
            for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
                full = os.path.join(path, name)
                if name.endswith(".zie"):
                    source, target = full, full[:-4]
                elif name.endswith(".ief") or os.path.exists(full + ".ief") \
                        or os.path.exists(full + ".zie"):
                    continue
                else:
                    source, target = full + ".ief", full
                    os.replace(full, source)
                if self.run("decrypt", self.key("session.key"), os.path.basename(target), source,
                            target).returncode:
                    failed.append(name)
        return failed
