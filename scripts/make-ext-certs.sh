#!/usr/bin/env bash
# Generates the certificates with a rich set of extensions used by the extension tests
# (tests/data/x509/ext/). Run once; the .cer files are committed. Keys are fresh on every run, so
# after regenerating, the key identifiers expected by tests/x509/X509extensionsv3_test.cpp must be
# updated from `openssl x509 -inform DER -text -noout -in <file>`.
#
#   ca.cer    self-signed CA: basic constraints with a path length, key usage, name constraints,
#             policy constraints, inhibit any policy, policy mappings, certificate policies
#   leaf.cer  end entity issued by ca.cer: alternative names (e-mail, DNS, URI, IP, directory name),
#             certificate policies with CPS and user notice, CRL distribution points, freshest CRL,
#             authority and subject information access, extended key usage, authority key
#             identifier with issuer and serial, Netscape type, comment and URLs
#   ua.cer    end entity issued by ca.cer carrying qualified-certificate statements, subject
#             directory attributes and the state registry code extensions (built with the generic
#             ASN.1 syntax of the openssl configuration)
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")/.." && pwd)/tests/data/x509/ext}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > ext.cnf <<'EOF'
[req]
distinguished_name = dn
prompt = no
string_mask = utf8only
utf8 = yes

[dn]
C = UA
O = Test Extensions CA
CN = Ext Root

[v3_ca]
basicConstraints = critical, CA:TRUE, pathlen:3
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
nameConstraints = critical, permitted;DNS:.example.ua, permitted;email:example.ua, permitted;dirName:nc_dir, excluded;DNS:bad.example.ua, excluded;IP:10.0.0.0/255.0.0.0
policyConstraints = critical, requireExplicitPolicy:2, inhibitPolicyMapping:1
inhibitAnyPolicy = critical, 1
policyMappings = critical, 1.2.804.2.1.1.1.2.1:1.3.6.1.4.1.99999.1, 1.3.6.1.4.1.99999.7:1.3.6.1.4.1.99999.8
certificatePolicies = 2.5.29.32.0

[nc_dir]
C = UA
O = Example

[v3_leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth, emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
subjectAltName = email:petro@example.ua, DNS:www.example.ua, URI:https://example.ua/petro, IP:192.168.1.2, dirName:san_dir
issuerAltName = email:ca@example.ua, URI:http://ca.example.ua/
certificatePolicies = ia5org, 1.2.804.2.1.1.1.2.2, @pol_notice
crlDistributionPoints = URI:http://ca.example.ua/full.crl, URI:ldap://ldap.example.ua/cn=crl
freshestCRL = URI:http://ca.example.ua/delta.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.ua/, caIssuers;URI:http://ca.example.ua/ca.cer
subjectInfoAccess = caRepository;URI:http://repo.example.ua/
nsCertType = client, server, email
nsComment = "Test comment"
nsBaseUrl = http://ns.example.ua/
nsRevocationUrl = revoke?
nsCaPolicyUrl = http://ns.example.ua/policy.html
nsSslServerName = www.example.ua

[san_dir]
C = UA
O = Example Org
CN = Petro Petrenko

[pol_notice]
policyIdentifier = 1.3.6.1.4.1.99999.1
CPS.1 = http://ca.example.ua/cps
userNotice.1 = @notice

[notice]
explicitText = "UTF8:Explicit notice text"
organization = "Example Org"
noticeNumbers = 1, 2

[v3_ua]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
1.3.6.1.5.5.7.1.3 = critical, ASN1:SEQUENCE:qcs
2.5.29.9 = ASN1:SEQUENCE:sda
1.2.804.2.1.1.1.11.1.4.2.1 = ASN1:PRINTABLESTRING:12345678
1.2.804.2.1.1.1.11.1.4.1.1 = ASN1:PRINTABLESTRING:1234567890

[qcs]
s1 = SEQUENCE:qc_law
s2 = SEQUENCE:qc_limit
s3 = SEQUENCE:qc_retention
s4 = SEQUENCE:qc_device

[qc_law]
id = OID:1.2.804.2.1.1.1.2.1

[qc_limit]
id = OID:0.4.0.2
v = SEQUENCE:qc_limit_value

[qc_limit_value]
cur = PRINTABLESTRING:UAH
amount = INTEGER:250
exp = INTEGER:2

[qc_retention]
id = OID:0.4.0.3
years = INTEGER:10

[qc_device]
id = OID:1.2.804.2.1.1.1.2.2

[sda]
a1 = SEQUENCE:sda_citizenship
a2 = SEQUENCE:sda_birth
a3 = SEQUENCE:sda_drfo

[sda_citizenship]
id = OID:1.3.6.1.5.5.7.9.5
v = SET:sda_citizenship_value

[sda_citizenship_value]
v = PRINTABLESTRING:UA

[sda_birth]
id = OID:1.3.6.1.5.5.7.9.1
v = SET:sda_birth_value

[sda_birth_value]
v = GENERALIZEDTIME:19800215120000Z

[sda_drfo]
id = OID:1.2.804.2.1.1.1.11.1.4.1.1
v = SET:sda_drfo_value

[sda_drfo_value]
v = PRINTABLESTRING:1234567890
EOF

openssl ecparam -name prime256v1 -genkey -noout -out ca.key
openssl ecparam -name prime256v1 -genkey -noout -out leaf.key
openssl req -x509 -new -key ca.key -config ext.cnf -extensions v3_ca -sha256 \
  -set_serial 0x1001 -days 3650 -out ca.pem
openssl req -new -key leaf.key -config ext.cnf -subj "/C=UA/O=Example Org/CN=Petro Petrenko" -out leaf.csr
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -extfile ext.cnf -extensions v3_leaf \
  -sha256 -set_serial 0x2002 -days 3650 -out leaf.pem
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -extfile ext.cnf -extensions v3_ua \
  -sha256 -set_serial 0x3003 -days 3650 -out ua.pem

for n in ca leaf ua; do
  openssl x509 -in $n.pem -outform DER -out "$out/$n.cer"
done
echo "written to $out"
