#!/usr/bin/python3
"""The demo shop server: the shop's FTP server and web pages on 127.0.0.1, with a workspace.

  shop_server.py --root DIR --workspace DIR --home DIR
      Fills DIR (the server's side: ftp/ is the FTP root), the shop's workspace (server.ini
      pointing at the two servers, files to send, an upload list) and kvelto2.ini in the
      program folder HOME; starts an FTP server (pyftpdlib) and the shop's web pages on free
      ports and prints "FTP_PORT <n>", "HTTP_PORT <n>" and "READY". Serves until killed.

  shop_server.py --root DIR --workspace DIR --home DIR --check
      Compares what a run of demo.osf should have left on both sides; prints one line per
      check and exits 1 when any failed.

By default the shop asks for encrypted transfers: its secure pages agree a session key through
tranzo-crypt (--crypt, default build/tranzo-crypt) and the import page decrypts what arrived
(see secure_pages.py). --plain runs the shop without encryption.

The FTP password and the shop password are drawn afresh for every demo and written only to
the shop's own settings files, as the shop application does.
"""

import argparse
import filecmp
import json
import os
import secrets
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "fixtures"))
import shop_http  # noqa: E402  (the page server the tests use)
import secure_pages  # noqa: E402

WIRE = "cp1250"
FTP_USER = "demo"
SHOP_FOLDER = "obchod"  # the shop's folder on both servers

# Files of the shop's workspace that the demo script sends, and the price list it fetches.
ORDER = "objednavka.txt"
BATCH = ["zbozi.csv", "zakaznici.csv"]  # the second one is deleted after sending (SMAZAT=1)
PRICE_LIST = "cenik.txt"
STOCK = "sklad.csv"  # offered for download by list in export/
REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def write_text(path, lines):
    """A text file as the Windows side writes it: Windows-1250, CR LF."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode(WIRE))


def paths(args):
    ftp = os.path.join(args.root, "ftp", SHOP_FOLDER)
    return {
        "ftp": ftp,
        "expected": os.path.join(args.root, "expected"),
        "record": os.path.join(args.root, "requests.jsonl"),
        "secrets": os.path.join(args.root, "secrets.json"),
        "keys": os.path.join(args.root, "keys"),
        "data": os.path.join(args.workspace, "data"),
    }


def prepare(args, ftp_port, http_port, ftp_password, shop_password):
    web_scheme, ftp_scheme = ("https://", "ftpes://") if args.tls_cert else ("", "")
    p = paths(args)
    write_text(os.path.join(p["ftp"], "texts", PRICE_LIST), [
        "Ceník platný od 1. 12. 2026",
        "Žluťoučký kůň;1250,00 Kč",
        "Pěšáček;99,90 Kč",
    ])
    write_text(os.path.join(p["ftp"], "export", STOCK), ["kód;sklad", "K1;12"])
    for folder in ("orders", "import"):
        os.makedirs(os.path.join(p["ftp"], folder), exist_ok=True)

    write_text(os.path.join(p["data"], ORDER), [
        "Objednávka č. 2026-0042",
        "Zákazník: Jana Nováková, Třebíč",
        "Žluťoučký kůň;2",
    ])
    write_text(os.path.join(p["data"], BATCH[0]), ["kód;název;cena", "K1;Žluťoučký kůň;1250"])
    write_text(os.path.join(p["data"], BATCH[1]), ["číslo;jméno", "7;Jana Nováková"])
    # Originals to compare with, since the batch deletes one of them after sending it.
    os.makedirs(p["expected"], exist_ok=True)
    for name in BATCH:
        shutil.copyfile(os.path.join(p["data"], name), os.path.join(p["expected"], name))
    write_text(os.path.join(p["data"], "upload.lst"), [
        "<workspace>\\data\\%s;import/%s;" % (BATCH[0], BATCH[0]),
        "<workspace>\\data\\%s;import/%s;SMAZAT=1" % (BATCH[1], BATCH[1]),
    ])

    # The shop's access settings: its servers (ports kept, as the demo's are not the usual
    # ones), its FTP account and the shop password the pages check.
    write_text(os.path.join(args.workspace, "server.ini"), [
        "[Server]",
        "WWW_Server=%s127.0.0.1:%d/%s" % (web_scheme, http_port, SHOP_FOLDER),
        "FTP_Server=%s127.0.0.1:%d" % (ftp_scheme, ftp_port),
        "FTP_Path=/%s" % SHOP_FOLDER,
        "FTP_UserName=%s" % FTP_USER,
        "FTP_Password=%s" % ftp_password,
        "FTP_Encrypting=%d" % (0 if args.plain else 1),
        "KveltoPassword=%s" % shop_password,
    ])
    write_text(os.path.join(args.home, "kvelto2.ini"), [
        "[Global]",
        "Client_Version=3.1.27 demo",
        "[Net]",
        "Proxy_Enabled=0",
        "Proxy_Passive=1",
        "DialUp_Enabled=0",
        "AutoDial=0",
    ])
    with open(p["secrets"], "w", encoding="utf-8") as f:
        json.dump({"shop_password": shop_password}, f)
    os.chmod(p["secrets"], 0o600)


def import_page(p, shop_password, secure):
    """The page the demo calls after sending: it checks the password and the sent files."""
    def page(request):
        fields = request["fields"]
        if not secrets.compare_digest(fields.get("pass", ""), shop_password):
            return {"status": 403, "body": ["<html><body>", "Špatné heslo", "CHYBA"]}
        failed = secure.decrypt_arrivals(["orders", "import"]) if secure else []
        if failed:
            return {"body": ["Nelze dešifrovat: " + ", ".join(failed), "CHYBA"]}
        sent = [name for name in [ORDER] if os.path.isfile(os.path.join(p["ftp"], "orders",
                                                                        name))]
        sent += [name for name in BATCH if os.path.isfile(os.path.join(p["ftp"], "import", name))]
        missing = len(BATCH) + 1 - len(sent)
        return {"body": [
            "<html><head><title>Import</title></head><body>",
            "<h1>Import dat obchodu %s</h1>" % fields.get("shop", "?"),
            "<p>Klient %s.%s.%s</p>" % (fields.get("Klient_version", "?"),
                                        fields.get("Klient_Subversion", "?"),
                                        fields.get("Klient_Build", "?")),
            "<p>Přijaté soubory: %s</p>" % (", ".join(sent) or "žádné"),
            "</body></html>",
            "OK" if missing == 0 else "CHYBA: chybí %d soubor(y)" % missing,
        ]}
    return page


def serve(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    p = paths(args)
    ftp_password = secrets.token_urlsafe(12)
    shop_password = secrets.token_urlsafe(12)
    os.makedirs(p["ftp"], exist_ok=True)

    authorizer = DummyAuthorizer()
    authorizer.add_user(FTP_USER, ftp_password, os.path.dirname(p["ftp"]), perm="elradfmwMT")

    class Handler(TLS_FTPHandler if args.tls_cert else FTPHandler):
        pass

    tls = None
    if args.tls_cert:
        # A shop that takes nothing in the clear: the login and every file go over TLS.
        import ssl
        Handler.certfile = args.tls_cert
        Handler.keyfile = args.tls_key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)
    Handler.authorizer = authorizer
    Handler.banner = "Demo shop FTP server ready."
    Handler.permit_foreign_addresses = False
    ftp = FTPServer(("127.0.0.1", 0), Handler)
    ftp_port = ftp.socket.getsockname()[1]

    secure = None
    if not args.plain:
        secure = secure_pages.SecureShop(p["ftp"], p["keys"], args.crypt, args.secure_fault)
    pages = {"/%s/scripts/import.asp" % SHOP_FOLDER: import_page(p, shop_password, secure)}
    if secure:
        pages.update(secure.pages(SHOP_FOLDER))
    web = shop_http.start_server(0, pages=pages, record_file=p["record"], only_pages=True,
                                 tls=tls)

    prepare(args, ftp_port, web.port, ftp_password, shop_password)
    print("FTP_PORT %d" % ftp_port)
    print("HTTP_PORT %d" % web.port)
    print("READY", flush=True)
    ftp.serve_forever(timeout=0.2)


def check(args):
    p = paths(args)
    with open(p["secrets"], encoding="utf-8") as f:
        shop_password = json.load(f)["shop_password"]
    requests = []
    if os.path.isfile(p["record"]):
        with open(p["record"], encoding="utf-8") as f:
            requests = [json.loads(line) for line in f if line.strip()]
    imports = [r for r in requests if r["path"].endswith("/scripts/import.asp")]

    def same(a, b):
        return os.path.isfile(a) and os.path.isfile(b) and filecmp.cmp(a, b, shallow=False)

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    data = p["data"]
    checks = [
        ("download: price list in the workspace",
         same(os.path.join(args.workspace, "prijato", PRICE_LIST),
              os.path.join(p["ftp"], "texts", PRICE_LIST))),
        ("upload: order on the server",
         same(os.path.join(data, ORDER), os.path.join(p["ftp"], "orders", ORDER))),
    ]
    for name in BATCH:
        checks.append(("batch upload: %s on the server" % name,
                       same(os.path.join(p["expected"], name),
                            os.path.join(p["ftp"], "import", name))))
    checks += [
        ("batch upload: SMAZAT=1 deleted the sent %s" % BATCH[1],
         not os.path.exists(os.path.join(data, BATCH[1]))),
        ("batch upload: both lines in the done file",
         os.path.isfile(os.path.join(data, "odeslano.lst"))
         and len(read(os.path.join(data, "odeslano.lst")).splitlines()) == 2),
        ("batch upload: list emptied, its old form kept as upload.LS~",
         os.path.isfile(os.path.join(data, "upload.lst"))
         and read(os.path.join(data, "upload.lst")).strip() == b""
         and os.path.isfile(os.path.join(data, "upload.LS~"))),
        ("link: import page called once with the shop password and the client version",
         len(imports) == 1 and imports[0]["fields"].get("pass") == shop_password
         and imports[0]["fields"].get("Klient_version") == "3"),
        ("link: answer saved in the program folder",
         os.path.isfile(os.path.join(args.home, "odpoved.htm"))),
        ("exchange log written", os.path.isfile(os.path.join(args.home, "Tranzo.log.htm"))),
    ]
    if not args.plain:
        checks += secure_checks(args, p, requests)
    failed = 0
    for what, ok in checks:
        print("  %-6s %s" % ("ok" if ok else "FAILED", what))
        failed += not ok
    print("demo: %d of %d checks passed" % (len(checks) - failed, len(checks)))
    return 1 if failed else 0


def secure_checks(args, p, requests):
    """What an encrypted run leaves: the files arrived encrypted and the server's decryption
    equals what was sent, the price list came encrypted, and the session was closed."""
    def encrypted(path):
        with open(path, "rb") as f:
            return f.read(4) == b"TZE2"
    secure = [r["path"].rsplit("/", 1)[1] for r in requests if "/scripts/secure/" in r["path"]]
    log = os.path.join(args.home, "Tranzo.log.htm")
    log_text = open(log, "rb").read().decode("cp1250") if os.path.isfile(log) else ""
    checks = [
        ("encryption: the order arrived as %s.zie" % ORDER,
         encrypted(os.path.join(p["ftp"], "orders", ORDER + ".zie"))),
        ("encryption: the price list came as %s.zie" % PRICE_LIST,
         "texts/%s.zie" % PRICE_LIST in log_text and "Šifrovaná verze nenalezena" not in log_text),
        ("encryption: session agreed first and disabled at the end",
         "AcceptSessionKey.asp" in secure and secure[-1] == "DisableSessionKey.asp"
         and not os.path.exists(os.path.join(p["keys"], "session.key"))),
        ("encryption: no session key file left in the program folder",
         not os.path.exists(os.path.join(args.home, "data", "Session.Key"))),
    ]
    for name in BATCH:
        checks.append(("encryption: %s arrived encrypted" % name,
                       encrypted(os.path.join(p["ftp"], "import", name + ".ief"))))
    return checks


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", required=True, help="the server's side (FTP root, records)")
    ap.add_argument("--workspace", required=True, help="the shop's workspace folder")
    ap.add_argument("--home", required=True, help="the program folder (gets kvelto2.ini)")
    ap.add_argument("--check", action="store_true", help="check the result of a demo run")
    ap.add_argument("--plain", action="store_true", help="a shop without encrypted transfers")
    ap.add_argument("--crypt", default=os.environ.get("TRANZO_CRYPT") or os.path.join(
        REPO, "build", "tranzo-crypt"), help="the tranzo-crypt program")
    ap.add_argument("--tls-cert", help="HTTPS pages and FTP over TLS with this certificate")
    ap.add_argument("--tls-key", help="the certificate's private key")
    ap.add_argument("--secure-fault", choices=secure_pages.FAULTS,
                    help="make one secure page misbehave (for tests)")
    args = ap.parse_args()
    if args.check:
        sys.exit(check(args))
    serve(args)


if __name__ == "__main__":
    main()
