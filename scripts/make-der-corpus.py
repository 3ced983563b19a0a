#!/usr/bin/env python3
"""Certificates of other writers in the forms RFC 5280 allows, and damaged ones.

Writes DER certificate files into tests/data/x509/corpus/ (or the folder named as the first
argument). Run once; the output is committed, so the tests need no openssl run. Keys are fresh on
every run, so regenerated files differ.

Loadable forms (names start with "ok-"):
  ok-root-2051        self-signed RSA root valid to 2051 (GeneralizedTime notAfter)
  ok-leaf-2099        EC P-256 leaf valid to 2099, issued by that root
  ok-unique-ids       issuerUniqueID and subjectUniqueID before the extensions
  ok-bmp ok-universal ok-teletex ok-visible ok-ia5
                      names in BMPString, UniversalString, TeletexString, VisibleString, IA5String
  ok-rsa-pss          RSA-PSS key and signature
  ok-ed25519          Ed25519 key and signature
  ok-ml-dsa           ML-DSA-65 identifiers for key and signature (content of that size)
  ok-unknown-oid      an algorithm identifier no one knows
  ok-v1               version 1 (no version element, no extensions)
  ok-escape           a common name with terminal control sequences and a backslash

Damaged forms (names start with "bad-"):
  bad-indefinite      the subject Name written with an indefinite length (BER)
  bad-constructed-bits the signature as a constructed BIT STRING (BER)
  bad-default-critical an extension with critical FALSE written out (encoded DEFAULT)
  bad-default-version a version 1 certificate with its version element written out (encoded DEFAULT)
  bad-long-length     the serial number's length in the long form (non-minimal length)
  bad-outer-length    the certificate's own length with a needless leading zero octet
  bad-integer         the serial number with a needless leading zero octet
  bad-boolean         cA TRUE written as 0x01 instead of 0xFF, in the critical flag
  bad-utctime         a UTCTime without seconds
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "tests", "data", "x509", "corpus")


def days_to(year):
    """Days from now to the middle of that year (openssl 3.0 takes validity only as days)."""
    import datetime
    return (datetime.date(year, 6, 30) - datetime.date.today()).days


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kw)


# --- DER, minimal ------------------------------------------------------------------------------
def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def parse(data, pos=0):
    """(tag, header length, content length) of the element at pos (definite lengths only)."""
    tag = data[pos]
    first = data[pos + 1]
    if first < 0x80:
        return tag, 2, first
    n = first & 0x7F
    return tag, 2 + n, int.from_bytes(data[pos + 2:pos + 2 + n], "big")


def children(data):
    """The elements of a constructed element's content, as byte strings."""
    out, pos = [], 0
    while pos < len(data):
        _, h, n = parse(data, pos)
        out.append(data[pos:pos + h + n])
        pos += h + n
    return out


def content(element):
    _, h, n = parse(element)
    return element[h:h + n]


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    body = bytes([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        body += bytes(chunk)
    return tlv(0x06, body)


def name(*attributes):
    return tlv(0x30, b"".join(tlv(0x31, tlv(0x30, oid(t) + tlv(tag, v))) for t, tag, v in attributes))


# --- openssl -----------------------------------------------------------------------------------
class Work:
    def __init__(self, folder):
        self.folder = folder

    def path(self, n):
        return os.path.join(self.folder, n)

    def key(self, n, *algorithm):
        run("openssl", "genpkey", *algorithm, "-out", self.path(n + ".key"))
        return self.path(n + ".key")

    def der(self, pem):
        out = pem + ".der"
        run("openssl", "x509", "-in", pem, "-outform", "DER", "-out", out)
        return open(out, "rb").read()

    def sign(self, key, tbs, digest="-sha256"):
        p = self.path("tbs.bin")
        open(p, "wb").write(tbs)
        args = ["openssl", "dgst"] + ([digest] if digest else []) + ["-sign", key, p]
        return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def resign(work, cert, key, tbs, digest="-sha256"):
    """cert with its tbsCertificate replaced by tbs and signed again with key."""
    _, alg, _ = children(content(cert))
    return tlv(0x30, tbs + alg + tlv(0x03, b"\x00" + work.sign(key, tbs, digest)))


def tbs_fields(cert):
    return children(content(children(content(cert))[0]))


def main():
    os.makedirs(OUT, exist_ok=True)
    files = {}
    with tempfile.TemporaryDirectory() as folder:
        w = Work(folder)
        cnf = w.path("ext.cnf")
        open(cnf, "w").write(
            "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
            "subjectKeyIdentifier=hash\n"
            "[leaf]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
            "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n")
        rsa = w.key("root", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048")
        # root valid to 2051: openssl writes notAfter as GeneralizedTime
        run("openssl", "req", "-x509", "-new", "-key", rsa, "-subj", "/C=UA/O=Випробування/CN=Корінь 2051",
            "-utf8", "-days", str(days_to(2051)), "-set_serial", "0x1F2E3D",
            "-extensions", "ca", "-config", cnf, "-out", w.path("root.pem"))
        root = w.der(w.path("root.pem"))
        files["ok-root-2051"] = root

        ec = w.key("leaf", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256")
        run("openssl", "req", "-new", "-key", ec, "-subj", "/C=UA/CN=Leaf 2099/serialNumber=TINUA-1234567890",
            "-out", w.path("leaf.csr"))
        run("openssl", "x509", "-req", "-in", w.path("leaf.csr"), "-CA", w.path("root.pem"), "-CAkey", rsa,
            "-set_serial", "0x00A1B2C3D4E5F60718293A4B5C6D7E8F90", "-days", str(days_to(2099)), "-extfile", cnf, "-extensions", "leaf", "-out", w.path("leaf.pem"))
        leaf = w.der(w.path("leaf.pem"))
        files["ok-leaf-2099"] = leaf

        # unique identifiers: [1] and [2] (IMPLICIT BIT STRING) between the key and the extensions
        f = tbs_fields(leaf)
        tbs = tlv(0x30, b"".join(f[:7]) + tlv(0x81, b"\x00\x01\x02\x03") + tlv(0x82, b"\x04\xA0\xB0") + f[7])
        files["ok-unique-ids"] = resign(w, leaf, rsa, tbs)

        # names in the other string types RFC 5280 names
        forms = {
            "ok-bmp": (0x1E, "Сертифікат BMP".encode("utf-16-be")),
            "ok-universal": (0x1C, "Універсальний".encode("utf-32-be")),
            "ok-teletex": (0x14, b"Teletex name"),
            "ok-visible": (0x1A, b"Visible name"),
            "ok-ia5": (0x16, b"ia5.example.ua"),
        }
        for n, (tag, value) in forms.items():
            f = tbs_fields(leaf)
            subject = name(("2.5.4.6", 0x13, b"UA"), ("2.5.4.10", tag, value), ("2.5.4.3", tag, value))
            f[5] = subject
            files[n] = resign(w, leaf, rsa, tlv(0x30, b"".join(f)))

        # a common name holding terminal control sequences (title, clear screen) and a backslash
        f = tbs_fields(leaf)
        f[5] = name(("2.5.4.6", 0x13, b"UA"), ("2.5.4.3", 0x0C, b"x\x1b]0;evil\x07\x1b[2J\\y"))
        files["ok-escape"] = resign(w, leaf, rsa, tlv(0x30, b"".join(f)))

        # RSA-PSS and Ed25519 as openssl writes them
        pss = w.key("pss", "-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:2048")
        run("openssl", "req", "-x509", "-new", "-key", pss, "-subj", "/CN=PSS root", "-days", "3650",
            "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32", "-out", w.path("pss.pem"))
        files["ok-rsa-pss"] = w.der(w.path("pss.pem"))
        ed = w.key("ed", "-algorithm", "ED25519")
        run("openssl", "req", "-x509", "-new", "-key", ed, "-subj", "/CN=Ed25519 root", "-days", "3650",
            "-out", w.path("ed.pem"))
        files["ok-ed25519"] = w.der(w.path("ed.pem"))

        # algorithms this openssl does not have: identifiers swapped into a signed leaf
        for n, algorithm, key_len, sig_len in (("ok-ml-dsa", "2.16.840.1.101.3.4.3.18", 1952, 3309),
                                               ("ok-unknown-oid", "1.3.6.1.4.1.99999.1.2", 40, 64)):
            f = tbs_fields(leaf)
            ident = tlv(0x30, oid(algorithm))
            f[2] = ident
            f[6] = tlv(0x30, ident + tlv(0x03, b"\x00" + os.urandom(key_len)))
            tbs = tlv(0x30, b"".join(f))
            files[n] = tlv(0x30, tbs + ident + tlv(0x03, b"\x00" + os.urandom(sig_len)))

        # version 1: no version element, no extensions
        run("openssl", "x509", "-req", "-in", w.path("leaf.csr"), "-CA", w.path("root.pem"), "-CAkey", rsa,
            "-set_serial", "7", "-days", "365", "-out", w.path("v1.pem"))
        v1 = w.der(w.path("v1.pem"))
        files["ok-v1"] = v1

        # ---- damaged DER ------------------------------------------------------------------------
        f = tbs_fields(leaf)
        subject = f[5]
        ber = bytes([0x30, 0x80]) + content(subject) + b"\x00\x00"
        tbs = b"".join(f[:5]) + ber + b"".join(f[6:])
        tbs = bytes([0x30, 0x82]) + len(tbs).to_bytes(2, "big") + tbs  # outer lengths stay definite
        _, alg, sig = children(content(leaf))
        body = tbs + alg + sig
        files["bad-indefinite"] = bytes([0x30, 0x82]) + len(body).to_bytes(2, "big") + body

        s = content(sig)
        half = (len(s) - 1) // 2
        pieces = tlv(0x03, b"\x00" + s[1:1 + half]) + tlv(0x03, s[0:1] + s[1 + half:])
        files["bad-constructed-bits"] = tlv(0x30, children(content(leaf))[0] + alg + tlv(0x23, pieces))

        f = tbs_fields(leaf)
        extensions = children(content(content(f[7])))
        e0 = children(content(extensions[0]))  # basicConstraints: OID, critical TRUE, value
        extensions[0] = tlv(0x30, e0[0] + tlv(0x01, b"\x00") + e0[-1])
        f[7] = tlv(0xA3, tlv(0x30, b"".join(extensions)))
        files["bad-default-critical"] = resign(w, leaf, rsa, tlv(0x30, b"".join(f)))

        f = tbs_fields(v1)
        files["bad-default-version"] = resign(w, v1, rsa, tlv(0x30, tlv(0xA0, tlv(0x02, b"\x00")) + b"".join(f)))

        f = tbs_fields(leaf)
        serial = content(f[1])
        f[1] = bytes([0x02, 0x81, len(serial)]) + serial
        files["bad-long-length"] = resign(w, leaf, rsa, tlv(0x30, b"".join(f)))

        inner = content(leaf)
        files["bad-outer-length"] = bytes([0x30, 0x83, 0x00]) + len(inner).to_bytes(2, "big") + inner

        f = tbs_fields(v1)
        f[0] = tlv(0x02, b"\x00" + content(f[0]))
        files["bad-integer"] = resign(w, v1, rsa, tlv(0x30, b"".join(f)))

        f = tbs_fields(leaf)
        extensions = children(content(content(f[7])))
        e0 = children(content(extensions[0]))
        extensions[0] = tlv(0x30, e0[0] + tlv(0x01, b"\x01") + e0[-1])
        f[7] = tlv(0xA3, tlv(0x30, b"".join(extensions)))
        files["bad-boolean"] = resign(w, leaf, rsa, tlv(0x30, b"".join(f)))

        f = tbs_fields(v1)
        validity = children(content(f[3]))
        f[3] = tlv(0x30, tlv(0x17, b"2501011200Z") + validity[1])
        files["bad-utctime"] = resign(w, v1, rsa, tlv(0x30, b"".join(f)))

    for n, der in sorted(files.items()):
        with open(os.path.join(OUT, n + ".cer"), "wb") as out:
            out.write(der)


if __name__ == "__main__":
    main()
