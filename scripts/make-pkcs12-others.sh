#!/usr/bin/env bash
# PKCS#12 files as other programs write them (`openssl pkcs12 -export`), for the key-file tests:
# keys this program does not convert (EC, RSA) and forms it does not read (AES, 3DES and RC2
# encryption, SHA-1 and SHA-256 MACs, no MAC, no iterations). Also the repository's own DSTU
# PKCS#12 file with a MAC iteration count of 0. Run once; the output is committed (keys are fresh on
# every run, so regenerated files differ). Password of every file: "test".
#
#   ec-aes.p12         EC P-256, openssl's defaults: PBES2 AES-256-CBC, HMAC-SHA256 PRF, SHA-256 MAC
#   rsa-aes.p12        RSA 2048, the same defaults
#   ec-3des-sha1.p12   key and certificates under pbeWithSHAAnd3-KeyTripleDES-CBC, SHA-1 MAC
#   rsa-rc2.p12        -legacy: certificates under pbeWithSHAAnd40BitRC2-CBC, key under 3DES, SHA-1 MAC
#   ec-nomac.p12       -nomac
#   ec-noiter.p12      -noiter -nomaciter (iteration count 1 everywhere)
#   ec-plain.p12       key and certificates not encrypted (-keypbe NONE -certpbe NONE), SHA-256 MAC
#   dstu-mac-iter0.pfx tests/data/keys/pfx-input/key.pfx with the MAC iteration count 0
#
# Needs the openssl command (3.x) and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/tests/data/pkcs12-others}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key 2>/dev/null
for k in ec rsa; do openssl req -x509 -new -key $k.key -subj "/CN=$k test" -days 3650 -out $k.crt; done

p12() { local name=$1 key=$2; shift 2; openssl pkcs12 -export -inkey $key.key -in $key.crt -passout pass:test "$@" -out "$out/$name"; }
p12 ec-aes.p12 ec
p12 rsa-aes.p12 rsa
p12 ec-3des-sha1.p12 ec -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1
p12 rsa-rc2.p12 rsa -legacy
p12 ec-nomac.p12 ec -nomac
p12 ec-noiter.p12 ec -noiter -nomaciter
p12 ec-plain.p12 ec -keypbe NONE -certpbe NONE

python3 - "$here/tests/data/keys/pfx-input/key.pfx" "$out/dstu-mac-iter0.pfx" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()

def header(d, pos):
    first = d[pos + 1]
    if first < 0x80:
        return 2, first
    n = first & 0x7F
    return 2 + n, int.from_bytes(d[pos + 2:pos + 2 + n], "big")

def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + length + content

h, n = header(data, 0)
body = data[h:h + n]
parts, pos = [], 0
while pos < len(body):
    hh, nn = header(body, pos)
    parts.append(body[pos:pos + hh + nn])
    pos += hh + nn
mac = parts[2]
mh, mn = header(mac, 0)
items, pos = [], mh
while pos < mh + mn:
    hh, nn = header(mac, pos)
    items.append(mac[pos:pos + hh + nn])
    pos += hh + nn
parts[2] = tlv(0x30, items[0] + items[1] + tlv(0x02, b"\x00"))
open(sys.argv[2], "wb").write(tlv(0x30, b"".join(parts)))
PY
ls -la "$out"
