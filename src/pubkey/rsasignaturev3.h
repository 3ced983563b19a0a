#pragma once
// RSA signatures of the PKCS#1 v1.5 kind: a DigestInfo in the block 00 01 FF .. FF 00 T,
// with SHA-1, MD5, SHA-256 or SHA-512.
//
// A signing object can verify as well.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tbigint.h"
#include "platform/zebexception.h"
#include "pubkey/pkalgorithmv3.h"
#include "symmetric/md5mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

class TX509Certificate;

using Rsaexception = TPKsignatureException<"Cannot create RSA class for signing", "Cannot create rsa for verification">;

// Constructors as described at TPKsignature: an RSAPrivateKey (version 0) or an RSAPublicKey of
// the key algorithm rsaEncryption (or an RSA signature OID), odd n, e and d not zero.
class TRSASignature : public TPKsignature {
public:
    TRSASignature(std::u16string_view password, std::span<const uint8_t> data);
    explicit TRSASignature(std::span<const uint8_t> publicKeyInfo);
    explicit TRSASignature(const TX509Certificate& C);

    // Signature value s = x^d mod n as k big-endian octets (k the octet length of n, leading zero
    // octets kept); `signature` is replaced by exactly those octets. Returns 8 x k;
    // signNothingWritten on a verifying object and when the key is too short for the DigestInfo.
    // verify() also accepts the value without its leading zero octets.
    int sign(std::vector<uint8_t>& signature) override;
    // The recovered block is not a PKCS#1 v1.5 encoding (see verify()).
    static constexpr int verifyBadBlock = -2;

    // verifyValid; verifyInvalid: the digest (or its algorithm) differs; verifyMalformed:
    // unreadable signature octets (empty, longer than the modulus, or a value not below n);
    // verifyBadBlock: the recovered block is not a PKCS#1 v1.5 encoding: exactly k-1 octets 01, at
    // least eight FF, 00, a DER DigestInfo (parameters absent or NULL) ending at the end of the
    // block, whose digest has the hash's length.
    // The OID found in the DigestInfo replaces hashoid().
    int verify(std::span<const uint8_t> signature) override;
    using TPKsignature::sign;
    // As verify(signature) over the file, but a malformed block gives verifyMalformed instead of
    // verifyBadBlock.
    int verify(std::span<const uint8_t> signature, const std::u16string& fileName) override;

    // Copies of n and e.
    std::unique_ptr<TBigInt> getModule() const;
    std::unique_ptr<TBigInt> getEncryptionExp() const;
    // Dotted OID of the digest algorithm written into (or last read from) the DigestInfo.
    const std::u16string& hashOID() const { return hashoid; }

protected:
    // Replaces the class's OIDs and hash object (used by the variants' constructors).
    void setVariant(const char16_t* algorithmOid, const char16_t* digestOid, std::unique_ptr<Thash> hash);

    int32_t zs = 0;      // unused
    TBigInt m;           // modulus n
    TBigInt d;           // private exponent (signing objects)
    TBigInt e;           // public exponent
    TBigInt p;           // first prime (signing objects)
    TBigInt q;           // second prime (signing objects)
    std::u16string hashoid;

private:
    std::u16string fdigestoid;  // digest OID of the class, which a signature must name
    int verifyBlock(std::span<const uint8_t> signature, bool fileVariant);
};

// Signature algorithms of the variants and the digest algorithms their DigestInfo names.
inline constexpr char16_t OID_RSA_MD5[] = u"1.2.840.113549.1.1.4";
inline constexpr char16_t OID_RSA_SHA256[] = u"1.2.840.113549.1.1.11";
inline constexpr char16_t OID_RSA_SHA512[] = u"1.2.840.113549.1.1.13";
inline constexpr char16_t OID_DIGEST_MD5[] = u"1.2.840.113549.2.5";
inline constexpr char16_t OID_DIGEST_SHA256[] = u"2.16.840.1.101.3.4.2.1";
inline constexpr char16_t OID_DIGEST_SHA512[] = u"2.16.840.1.101.3.4.2.3";

using Trsasignaturemd5 = TPKsignatureVariant<TRSASignature, OID_RSA_MD5, makeVariantHash<Tmd5md>, OID_DIGEST_MD5>;
using Trsasignaturesha256 =
    TPKsignatureVariant<TRSASignature, OID_RSA_SHA256, makeVariantHash<Tsha256md>, OID_DIGEST_SHA256>;
using Trsasignaturesha512 =
    TPKsignatureVariant<TRSASignature, OID_RSA_SHA512, makeVariantHash<Tsha512md>, OID_DIGEST_SHA512>;
