#pragma once
// DSTU 4145-2002 signatures with GOST 34.311-95 (under the S-box of the key's parameters) and the
// variants with the null hash, SHA-1 and SHA-2; the DER forms of DSTU key parameters and keys.
//
// A signing object is built from an encrypted private key and its password; a verifying object
// from a SubjectPublicKeyInfo or a certificate. Keys must carry a polynomial-basis curve (named or
// explicit): parameters that are NULL or absent, and normal-basis curves, are refused.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/zebexception.h"
#include "pubkey/dstu4145routinesv3.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/pkalgorithmv3.h"
#include "symmetric/NULLHASHv3.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "symmetric/sha384mdunitv3.h"
#include "symmetric/sha512mdunitv3.h"

class TX509Certificate;

// Longest PrivateKeyInfo (in the clear) a signing object takes.
inline constexpr std::size_t dstuMaxPrivateKeyInfo = 512;

class Dstu4145exception : public zebexception {
public:
    static constexpr const char* privateKeyMessage = "Cannot create basic class from private key";
    static constexpr const char* publicKeyMessage = "Cannot create class  from public key";
    static constexpr const char* publicParamsMessage = "Cannot create basic class from public key";
    explicit Dstu4145exception(const char* message) : zebexception(message) {}
};

class Tdstu4145Signature : public TPKsignature {
public:
    // Constructors as described at TPKsignature, with the messages below; a private key has at most
    // 512 octets of PrivateKeyInfo. Ld: requested signature length in bits, 0 for the default.
    // Throws Dstu4145exception(privateKeyMessage).
    Tdstu4145Signature(std::u16string_view password, std::span<const uint8_t> data, int Ld);
    // Signing object from a PrivateKeyInfo already in the clear (a key its reader holds), in the
    // stored or the working form. Throws Dstu4145exception(privateKeyMessage).
    struct TPlainKey {};
    Tdstu4145Signature(TPlainKey, std::span<const uint8_t> privateKeyInfo, int Ld);
    // Any key algorithm whose parameters load. Throws Dstu4145exception(publicKeyMessage, or
    // publicParamsMessage for parameters that do not load).
    explicit Tdstu4145Signature(std::span<const uint8_t> subjectPublicKeyInfo);
    // DSTU 4145 keys (polynomial basis) only. Throws Dstu4145exception(publicKeyMessage).
    explicit Tdstu4145Signature(const TX509Certificate& C);
    ~Tdstu4145Signature() override;

    // Results of verify(): verifyValid (0, shared), and these two of the class. A signature that
    // does not verify, a malformed one included, gives verifyInvalid, which here replaces the shared
    // value 1.
    static constexpr int verifyInvalid = -1;
    static constexpr int verifyNotVerifier = -2;  // verify() called on a signing object
    // Results of a signature with a given nonce besides Ld (test builds: TSigningSeams).
    static constexpr int signRZero = DSTU_PRESIGNED_R_ZERO;
    static constexpr int signSZero = DSTU_PRESIGNED_S_ZERO;

    // Ld (bits), or signNothingWritten for a verifying object.
    int sign(std::vector<uint8_t>& signature) override;
    // verifyValid, verifyInvalid, verifyNotVerifier.
    int verify(std::span<const uint8_t> signature) override;
    // File variants: as above, plus the SIGNATURE_FILE_* codes; an object of the other role
    // answers before the file is read.
    int sign(std::vector<uint8_t>& signature, const std::u16string& fileName) override;
    int verify(std::span<const uint8_t> signature, const std::u16string& fileName) override;

    Tfield getBaseField() const { return ec.ecgf; }
    TECurvebin getCurve() const { return ec; }
    TECpointbin getPublickey() const { return pk; }
    // Dotted OID of the key's AlgorithmIdentifier.
    const std::u16string& keyalg() const { return fkeyalg; }

    friend int loadKeyParams(Tdstu4145Signature& object, std::span<const uint8_t> algorithmIdentifier);
    friend int loadPrivateKey(Tdstu4145Signature& object, std::span<const uint8_t> privateKeyInfo);

protected:
    friend struct TSigningSeams;  // test builds only: signatures with a given nonce

    TECurvebin ec;
    TECpointbin pk;
    std::u16string fkeyalg;
    bool fhascurve = false;
    bool fstandardcurve = false;  // the curve is a named one (not explicit parameters)

private:
    void createHash();
    // Q != O and, on an explicit curve, n*Q = O; on a named curve, 4*Q != O (no point of small order).
    bool publicPointValid() const;
    // Parameters and d of a working-form key: the results of loadPrivateKey.
    int loadPrivateKeyParts(std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key);
    void finishSigningKey(int Ld);
    // The public point from the subjectPublicKey content (throws publicKeyMessage).
    void loadPoint(std::span<const uint8_t> bitStringContent);
};

// Reads a DSTU AlgorithmIdentifier into the object: keyalg, curve (named 0..10 or explicit, in the
// byte order keyalg implies) and the optional 64-octet S-box. Result 0 (also for NULL or absent
// parameters, which set no curve), 1 (not a SEQUENCE, unexpected element, S-box not an OCTET
// STRING of 64 octets), 7 (OID undecodable, unknown named curve, explicit curve that does not
// decode or is not usable: normal basis, base point at infinity, order below 2, or parameters that
// fail dstuCurveParamsValid: reducible polynomial, b = 0, composite n, n*P != O).
int loadKeyParams(Tdstu4145Signature& object, std::span<const uint8_t> algorithmIdentifier);
// Reads a working-form PrivateKeyInfo: parameters and d. Result 0, -1 (not a PrivateKeyInfo),
// -2 (parameters), 7 (d not a DER INTEGER, or d outside [1, n-1]).
int loadPrivateKey(Tdstu4145Signature& object, std::span<const uint8_t> privateKeyInfo);

using Tdstu4145SignaturewithNullmd =
    TPKsignatureVariant<Tdstu4145Signature, OID_DSTU4145_NULLMD, makeVariantHash<Tnullhash>>;
using TDstu4145Signaturewithsha1 = TPKsignatureVariant<Tdstu4145Signature, OID_DSTU4145_SHA1, makeVariantHash<Tsha1md>>;
using TDstu4145Signaturewithsha256 =
    TPKsignatureVariant<Tdstu4145Signature, OID_DSTU4145_SHA256, makeVariantHash<Tsha256md>>;
using TDstu4145Signaturewithsha384 =
    TPKsignatureVariant<Tdstu4145Signature, OID_DSTU4145_SHA384, makeVariantHash<Tsha384md>>;
using TDstu4145Signaturewithsha512 =
    TPKsignatureVariant<Tdstu4145Signature, OID_DSTU4145_SHA512, makeVariantHash<Tsha512md>>;
