#pragma once
// Keys and signatures made by OpenSSL's libcrypto for the tests of the ECDSA, RSA and DSA classes:
// the peer that generates keys, signs what the library verifies and verifies what it signs.
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/tbigint.h"
#include "symmetric/gost28147v3.h"

namespace sigtest {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey check(EVP_PKEY* p, const char* what)
{
    if (!p) throw std::runtime_error(std::string("OpenSSL: cannot make ") + what);
    return Pkey(p);
}

inline Pkey ecKey(const char* curve) { return check(EVP_EC_gen(curve), curve); }

inline Pkey rsaKey(unsigned bits) { return check(EVP_RSA_gen(bits), "RSA key"); }

// DSA domain parameters of L bits with a q of N bits, then a key in them.
inline Pkey dsaKey(int bits, int qbits)
{
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* params = nullptr;
    if (!pctx || EVP_PKEY_paramgen_init(pctx) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, bits) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, qbits) <= 0 || EVP_PKEY_paramgen(pctx, &params) <= 0) {
        EVP_PKEY_CTX_free(pctx);
        throw std::runtime_error("OpenSSL: cannot make DSA parameters");
    }
    EVP_PKEY_CTX_free(pctx);
    Pkey p(params);
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_pkey(nullptr, p.get(), nullptr);
    EVP_PKEY* key = nullptr;
    if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_keygen(kctx, &key) <= 0) {
        EVP_PKEY_CTX_free(kctx);
        throw std::runtime_error("OpenSSL: cannot make a DSA key");
    }
    EVP_PKEY_CTX_free(kctx);
    return Pkey(key);
}

// DER SubjectPublicKeyInfo.
inline std::vector<uint8_t> spki(EVP_PKEY* key)
{
    const int len = i2d_PUBKEY(key, nullptr);
    if (len <= 0) throw std::runtime_error("OpenSSL: i2d_PUBKEY");
    std::vector<uint8_t> out(static_cast<std::size_t>(len));
    unsigned char* p = out.data();
    i2d_PUBKEY(key, &p);
    return out;
}

// DER PrivateKeyInfo (PKCS#8, unencrypted).
inline std::vector<uint8_t> privateKeyInfo(EVP_PKEY* key)
{
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
    if (!p8) throw std::runtime_error("OpenSSL: EVP_PKEY2PKCS8");
    const int len = i2d_PKCS8_PRIV_KEY_INFO(p8, nullptr);
    std::vector<uint8_t> out(static_cast<std::size_t>(len > 0 ? len : 0));
    unsigned char* p = out.data();
    if (len > 0) i2d_PKCS8_PRIV_KEY_INFO(p8, &p);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (len <= 0) throw std::runtime_error("OpenSSL: i2d_PKCS8_PRIV_KEY_INFO");
    return out;
}

// A private key as the signing constructors take it without PKCS#8: the PrivateKeyInfo encrypted
// with GOST 28147-89 CFB under a key derived from the password.
inline std::vector<uint8_t> protectKey(const std::u16string& password, std::span<const uint8_t> plain)
{
    TgostcipherCFB cipher(password, 0);
    cipher.update(plain);
    return cipher.DoFinal();
}

inline const EVP_MD* mdByName(const std::string& name) { return EVP_get_digestbyname(name.c_str()); }

// Signature of msg by OpenSSL (DER for ECDSA and DSA, PKCS#1 v1.5 for RSA).
inline std::vector<uint8_t> opensslSign(EVP_PKEY* key, const std::string& md, std::span<const uint8_t> msg)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t len = 0;
    std::vector<uint8_t> sig;
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, mdByName(md), nullptr, key) > 0 &&
              EVP_DigestSign(ctx, nullptr, &len, msg.data(), msg.size()) > 0;
    if (ok) {
        sig.resize(len);
        ok = EVP_DigestSign(ctx, sig.data(), &len, msg.data(), msg.size()) > 0;
        sig.resize(len);
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("OpenSSL: cannot sign");
    return sig;
}

inline bool opensslVerify(EVP_PKEY* key, const std::string& md, std::span<const uint8_t> msg,
                          std::span<const uint8_t> sig)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, mdByName(md), nullptr, key) > 0 &&
                    EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

inline TBigInt bnParam(EVP_PKEY* key, const char* name)
{
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error(std::string("OpenSSL: no ") + name);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, bytes.data());
    BN_clear_free(bn);
    return TBigInt::fromBigEndian(bytes);
}

// Re-encodes an EC key's SubjectPublicKeyInfo with explicit parameters or a compressed point.
inline std::vector<uint8_t> ecSpkiWith(EVP_PKEY* key, const char* param, const char* value)
{
    Pkey copy(EVP_PKEY_dup(key));
    if (!copy || EVP_PKEY_set_utf8_string_param(copy.get(), param, value) != 1)
        throw std::runtime_error("OpenSSL: cannot set EC encoding");
    return spki(copy.get());
}

inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A self-signed X.509 v3 certificate of the key, signed by OpenSSL with the digest md (DER).
inline std::vector<uint8_t> selfSignedCertificate(EVP_PKEY* key, const std::string& md)
{
    X509* x = X509_new();
    X509_NAME* name = X509_NAME_new();
    bool ok = x && name && X509_set_version(x, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), 4242) == 1 &&
              X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char*>("signature test"), -1, -1, 0) == 1 &&
              X509_set_subject_name(x, name) == 1 && X509_set_issuer_name(x, name) == 1 &&
              X509_gmtime_adj(X509_getm_notBefore(x), 0) && X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365) &&
              X509_set_pubkey(x, key) == 1 && X509_sign(x, key, mdByName(md)) > 0;
    std::vector<uint8_t> out;
    if (ok) {
        const int len = i2d_X509(x, nullptr);
        out.resize(static_cast<std::size_t>(len > 0 ? len : 0));
        unsigned char* p = out.data();
        ok = len > 0 && i2d_X509(x, &p) == len;
    }
    X509_NAME_free(name);
    X509_free(x);
    if (!ok) throw std::runtime_error("OpenSSL: cannot make a certificate");
    return out;
}

} // namespace sigtest
