/*
 * Produces benchmark key pairs for several signature families, each as a password-protected
 * private key plus a DER SubjectPublicKeyInfo. OpenSSL generates the keys through the sigtest
 * helpers. For the DSA and EC families OpenSSL writes both forms itself. For GOST 34.310 and GOST
 * 2001 the group parameters and key numbers are read back and wrapped here by hand. The small
 * encoders build every structure from DER INTEGER, OID, SEQUENCE, BIT STRING and OCTET STRING
 * elements, and every private key is sealed under kPassword.
 */
#pragma once
// Keys of the signature families for the benchmarks: each a password-protected private key and
// its SubjectPublicKeyInfo, from OpenSSL's key generation (DSA-1024, GOST 34.310-95 over a DSA
// group of 1024/256 bits, ECDSA on P-256 and sect233r1, GOST R 34.10-2001 on the P-256 curve).
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "asn1/dercodecunitv3.h"
#include "pubkey/gost34310v3.h"
#include "../tests/pubkey/signature_test_keys.h"

namespace benchkeys {

using Bytes = std::vector<uint8_t>;

inline const std::u16string kPassword = u"bench";

struct KeyPair {
    Bytes protectedKey;  // under kPassword
    Bytes spki;
};

inline Bytes integer(const TBigInt& v)
{
    Bytes out;
    int written = 0;
    encodeBigInteger(v, out, 0, written);
    // The encoder reports its length in written, and the vector is cut to that.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

inline Bytes oid(const char16_t* text)
{
    Bytes out;
    int written = 0;
    encodeOID(std::u16string_view(text), out, 0, written);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

inline Bytes seq(std::initializer_list<Bytes> parts)
{
    Bytes content;
    for (const Bytes& p : parts) content.insert(content.end(), p.begin(), p.end());
    // Concatenates the already-encoded parts and wraps them in tag 0x30, a SEQUENCE.
    return derElement(0x30, content);
}

inline Bytes spkiOf(const Bytes& algorithmIdentifier, const Bytes& publicKey)
{
    // The leading 0 is the BIT STRING's unused-bit count.
    Bytes bits{0x00};
    bits.insert(bits.end(), publicKey.begin(), publicKey.end());
    return seq({algorithmIdentifier, derElement(0x03, bits)});
}

inline Bytes protectedKeyOf(const Bytes& algorithmIdentifier, const TBigInt& x)
{
    // Builds a PrivateKeyInfo of version INTEGER 0, the algorithm, and an OCTET STRING that holds
    // the private value as a DER INTEGER.
    return sigtest::protectKey(kPassword,
                               seq({Bytes{0x02, 0x01, 0x00}, algorithmIdentifier, derElement(0x04, integer(x))}));
}

// A key OpenSSL generates in the form it writes (DSA, EC).
inline KeyPair openSslKey(sigtest::Pkey key)
{
    return {sigtest::protectKey(kPassword, sigtest::privateKeyInfo(key.get())), sigtest::spki(key.get())};
}

inline KeyPair gost34310Key()
{
    // A DSA group with 1024-bit p and 256-bit q; its p, q and g become the GOST 34.310 parameters.
    sigtest::Pkey k = sigtest::dsaKey(1024, 256);
    const Bytes params = seq({integer(sigtest::bnParam(k.get(), OSSL_PKEY_PARAM_FFC_P)),
                              integer(sigtest::bnParam(k.get(), OSSL_PKEY_PARAM_FFC_Q)),
                              integer(sigtest::bnParam(k.get(), OSSL_PKEY_PARAM_FFC_G))});
    const Bytes alg = seq({oid(OID_GOST34310), seq({params})});
    return {protectedKeyOf(alg, sigtest::bnParam(k.get(), OSSL_PKEY_PARAM_PRIV_KEY)),
            spkiOf(alg, integer(sigtest::bnParam(k.get(), OSSL_PKEY_PARAM_PUB_KEY)))};
}

inline KeyPair gost2001Key()
{
    sigtest::Pkey k = sigtest::ecKey("P-256");
    std::size_t len = 0;
    // The first call only asks for the length of the encoded point; the second fills the buffer.
    EVP_PKEY_get_octet_string_param(k.get(), OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len);
    Bytes point(len);
    if (EVP_PKEY_get_octet_string_param(k.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &len) != 1)
        throw std::runtime_error("no public point");
    // The second OID names the P-256 curve.
    const Bytes alg = seq({oid(u"1.2.804.2.1.1.1.1.3.7"), oid(u"1.2.840.10045.3.1.7")});
    return {protectedKeyOf(alg, sigtest::bnParam(k.get(), OSSL_PKEY_PARAM_PRIV_KEY)), spkiOf(alg, point)};
}

} // namespace benchkeys
