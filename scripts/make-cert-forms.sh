#!/usr/bin/env bash
# Generates the certificate files in the forms users keep them (tests/data/certforms/) from the
# DER certificates of tests/data/keys/chain-163. Run once; the output is committed.
#
#   petrenko.pem      the owner's certificate as PEM
#   chain.crt         owner, intermediate and root as PEM blocks in one file, with text around them
#   ca.p7b            the intermediate alone in a DER signed-data bundle
#   root-pem.p7b      the root alone in a PEM signed-data bundle
#   crls.p7b          the intermediate and two revocation lists (of a throwaway EC authority) in a
#                     DER bundle
#   authorities.p7b   500 self-signed Ed25519 authority certificates (UTF-8 names, the usual CA
#                     extensions) followed by the chain's root, in a DER bundle: a root store as an
#                     authority hands it out
#
# Needs the openssl command (3.x). Keys are fresh on every run, so regenerated files differ.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
src=$here/tests/data/keys/chain-163
out=${1:-$here/tests/data/certforms}
count=${ZEB_BUNDLE_CERTIFICATES:-500}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for f in petrenko ca root; do openssl x509 -inform DER -in "$src/$f.cer" -outform PEM -out "$f.pem"; done

cp petrenko.pem "$out/petrenko.pem"
{
    echo "Ланцюжок сертифікатів: власник, ЦСК, кореневий"
    echo "subject=власник"
    cat petrenko.pem
    echo
    echo "subject=ЦСК"
    cat ca.pem
    cat root.pem
    echo "кінець"
} > "$out/chain.crt"
openssl crl2pkcs7 -nocrl -certfile ca.pem -outform DER -out "$out/ca.p7b"
openssl crl2pkcs7 -nocrl -certfile root.pem -outform PEM -out "$out/root-pem.p7b"

# two CRLs of a throwaway authority
cat > ca.cnf <<'CNF'
[ca]
default_ca = own
[own]
database = index.txt
crlnumber = crlnumber
default_md = sha256
default_crl_days = 30
[req]
distinguished_name = dn
[dn]
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
certificatePolicies = 1.2.804.2.1.1.1.2.2
crlDistributionPoints = URI:http://ca.example.test/crl/full.crl
CNF
touch index.txt
echo 01 > crlnumber
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out crlca.key 2>/dev/null
openssl req -x509 -new -key crlca.key -subj "/CN=CRL test authority" -days 3650 -config ca.cnf -extensions v3_ca \
    -out crlca.pem
openssl ca -gencrl -keyfile crlca.key -cert crlca.pem -config ca.cnf -out one.crl 2>/dev/null
openssl ca -gencrl -keyfile crlca.key -cert crlca.pem -config ca.cnf -out two.crl 2>/dev/null
cat one.crl two.crl > both.crl
openssl crl2pkcs7 -in both.crl -certfile ca.pem -outform DER -out "$out/crls.p7b"

# the authorities' bundle
openssl genpkey -algorithm ED25519 -out auth.key
: > authorities.pem
for i in $(seq 1 "$count"); do
    openssl req -x509 -new -utf8 -key auth.key -subj "/C=UA/O=Тестовий центр сертифікації/CN=Тестовий ЦСК № $i" \
        -days 3650 -config ca.cnf -extensions v3_ca >> authorities.pem
done
cat root.pem >> authorities.pem
openssl crl2pkcs7 -nocrl -certfile authorities.pem -outform DER -out "$out/authorities.p7b"
ls -l "$out"
