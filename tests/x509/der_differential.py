#!/usr/bin/env python3
"""Differential run of `zebkeyconverter-cli show` against a strict DER reader (pyca/cryptography).

For every certificate file named (folders are searched for *.cer, *.crt, *.pem, *.der), `show`
must describe exactly the certificates the strict reader loads, with the same serial number,
subject and validity, and refuse the rest with the damaged-certificate message.

    der_differential.py CLI PATH...

Exit 0 when every file agrees, 1 otherwise, 77 (skipped) without python3-cryptography.
"""
import datetime
import os
import subprocess
import sys

try:
    from cryptography import x509
    from cryptography.x509.oid import NameOID
except ImportError:
    print("skipped: python3-cryptography is not installed (apt-get install python3-cryptography)")
    sys.exit(77)

DAMAGED = "Помилка декодування сертифіката"

# The subject as show prints it: these attributes in this order, the last value of each type wins,
# only the first value of a multi-valued RDN is read, empty values are dropped.
LABELS = [
    ("2.5.4.3", "  CN= "), ("2.5.4.4", " SN= "), ("2.5.4.12", " T= "), ("2.5.4.6", "  C= "),
    ("2.5.4.8", "  P= "), ("2.5.4.7", "  L= "), ("2.5.4.10", "  O= "), ("2.5.4.11", "  OU= "),
    ("2.5.4.17", " Postal code= "), ("2.5.4.9", " Street= "), ("1.2.840.113549.1.9.1", "E-mail= "),
    ("2.5.4.5", "serial No="), ("2.5.4.23", "fax="), ("2.5.4.20", "telephone="), ("2.5.4.46", "dnq="),
    ("0.9.2342.19200300.100.1.25", "domain component="),
]
ALIASES = {"0.9.2342.19200300.100.1.3": "1.2.840.113549.1.9.1"}


def escape(text):
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif c < 0x20 or 0x7F <= c <= 0x9F:
            out.append("\\x%02x" % c)
        elif 0xD800 <= c <= 0xDFFF:
            out.append("\\u%04x" % c)
        else:
            out.append(ch)
    return "".join(out)


def expected_subject(name):
    values = {}
    for rdn in name.rdns:
        attribute = list(rdn)[0]
        oid = ALIASES.get(attribute.oid.dotted_string, attribute.oid.dotted_string)
        value = attribute.value if isinstance(attribute.value, str) else attribute.value.decode("latin-1")
        if value:
            values[oid] = value
    return "".join(label + values[oid] for oid, label in LABELS if oid in values)


def utc_text(moment):
    return moment.strftime("%d.%m.%Y %H:%M:%S")


def strict_load(data, pem):
    """What the strict reader makes of each certificate of the file; None for one it refuses."""
    if pem:
        blocks, rest = [], data
        while b"-----BEGIN CERTIFICATE-----" in rest:
            start = rest.index(b"-----BEGIN CERTIFICATE-----")
            end = rest.index(b"-----END CERTIFICATE-----", start) + len(b"-----END CERTIFICATE-----")
            blocks.append(rest[start:end] + b"\n")
            rest = rest[end:]
    else:
        blocks = [data]
    return [strict_one(b, pem) for b in blocks]


def strict_one(data, pem):
    try:
        cert = (x509.load_pem_x509_certificate if pem else x509.load_der_x509_certificate)(data)
        before = getattr(cert, "not_valid_before_utc", None) or cert.not_valid_before
        after = getattr(cert, "not_valid_after_utc", None) or cert.not_valid_after
        return {
            "serial": "%X" % abs(cert.serial_number),
            "subject": escape(expected_subject(cert.subject)),
            "from": utc_text(before),
            "to": utc_text(after),
        }
    except Exception:  # the strict reader refuses the certificate
        return None


def shown(cli, path):
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
    r = subprocess.run([cli, "show", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                       stdin=subprocess.DEVNULL, timeout=120)
    out = r.stdout.decode("utf-8", "replace")
    certificates = []
    for line in out.splitlines():
        for key, prefix in (("serial", "Серійний номер: "), ("subject", "Власник: "),
                            ("from", "Дійсний з: "), ("to", "Дійсний до: ")):
            if line.startswith(prefix):
                if key == "serial":
                    certificates.append({})
                value = line[len(prefix):]
                certificates[-1][key] = value[:-len(" (місцевий час)")] if value.endswith(" (місцевий час)") else value
    return r.returncode, certificates, r.stderr.decode("utf-8", "replace")


def files_of(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, names in sorted(os.walk(p)):
                for n in sorted(names):
                    if n.endswith((".cer", ".crt", ".pem", ".der")):
                        yield os.path.join(root, n)
        else:
            yield p


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    cli = sys.argv[1]
    loaded = refused = bad = 0
    for path in files_of(sys.argv[2:]):
        data = open(path, "rb").read()
        want = strict_load(data, b"-----BEGIN CERTIFICATE-----" in data)
        code, got, err = shown(cli, path)
        if None in want or not want:
            refused += 1
            if code == 0 or DAMAGED not in err or got:
                bad += 1
                print("MISMATCH %s: the strict reader refuses it; show exit %d, %s %s" % (path, code, got, err.strip()))
        else:
            loaded += 1
            if code != 0 or got != want:
                bad += 1
                print("MISMATCH %s: exit %d\n  strict: %s\n  show:   %s\n  %s" % (path, code, want, got, err.strip()))
    print("%d loaded, %d refused by the strict reader; %d mismatches" % (loaded, refused, bad))
    return 1 if bad or loaded + refused == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
