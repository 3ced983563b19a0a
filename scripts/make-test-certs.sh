#!/usr/bin/env bash
# Generates the RSA, ECDSA and DSA certificates used by the certificate verification tests
# (tests/data/x509/openssl/<case>/). Run once; the output is committed. Keys are fresh on every run.
#
# For every case:
#   ca.cer    self-signed CA certificate
#   ca2.cer   another self-signed CA with the same name and key type (a wrong issuer for leaf.cer)
#   leaf.cer  end-entity certificate issued by ca.cer
#   leaf.p8   the end entity's private key, plain PKCS#8 PrivateKeyInfo (DER), for signing tests
# Validity ends before 2050 so that every time is a UTCTime.
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/x509/openssl}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > ext.cnf <<'CNF'
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[v3_leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

newkey() { # name keyspec...
    local name=$1; shift
    case "$1" in
    rsa) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$name.pem" 2>/dev/null ;;
    ec) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:"$2" -pkeyopt ec_param_enc:named_curve -out "$name.pem" 2>/dev/null ;;
    dsa) openssl genpkey -paramfile dsaparam.pem -out "$name.pem" 2>/dev/null ;;
    esac
}

make_case() { # case digest keyspec...
    local case=$1 digest=$2; shift 2
    rm -f ca.pem ca2.pem leaf.pem
    newkey ca "$@"; newkey ca2 "$@"; newkey leaf "$@"
    local dir="$out/$case"
    mkdir -p "$dir"
    for c in ca ca2; do
        openssl req -new -x509 -key "$c.pem" -"$digest" -days 3650 -subj "/C=UA/O=Test/CN=Test CA $case" \
            -extensions v3_ca -config <(cat /usr/lib/ssl/openssl.cnf ext.cnf) -set_serial 0x0A1B2C3D \
            -outform DER -out "$dir/$c.cer"
    done
    openssl req -new -key leaf.pem -subj "/C=UA/O=Test/CN=Leaf $case" -out leaf.csr
    openssl x509 -req -in leaf.csr -CA "$dir/ca.cer" -CAform DER -CAkey ca.pem -"$digest" -days 3000 \
        -set_serial 0x00B1 -extfile ext.cnf -extensions v3_leaf -outform DER -out "$dir/leaf.cer" 2>/dev/null
    openssl pkcs8 -topk8 -nocrypt -in leaf.pem -outform DER -out "$dir/leaf.p8"
}

openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160 \
    -out dsaparam.pem 2>/dev/null

make_case rsa2048-sha1 sha1 rsa
make_case rsa2048-sha256 sha256 rsa
make_case rsa2048-sha512 sha512 rsa
make_case ecdsa-p256 sha256 ec prime256v1
make_case ecdsa-p384 sha384 ec secp384r1
make_case ecdsa-secp256k1 sha256 ec secp256k1
make_case ecdsa-sect163r2 sha1 ec sect163r2
make_case ecdsa-sect283k1 sha256 ec sect283k1
make_case dsa1024-sha1 sha1 dsa
echo "written to $out"
