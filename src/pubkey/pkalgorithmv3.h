#pragma once
// Common base of the public-key algorithms and the small DER helpers they share: splitting a
// SubjectPublicKeyInfo or PrivateKeyInfo, building a PrivateKeyInfo, naming the curve of an
// AlgorithmIdentifier, drawing random scalars.
//
// An algorithm object holds one key, its domain parameters and its own hash object. Built from a
// private key it signs (fOutputDataLen > 0); built from a public key or certificate it verifies
// (fOutputDataLen == 0). Data is fed with update(), then sign() or verify() finish the digest.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/securewipe.h"
#include "platform/zebexception.h"
#include "symmetric/HASHALGv3.h"

class Thash;
class TBigInt;
class TX509Certificate;

// Object identifiers of the DSTU 4145-2002 keys and signatures used across the library.
inline constexpr char16_t OID_DSTU4145_LE[] = u"1.2.804.2.1.1.1.1.3.1.1";        // stored form, GOST 34.311
inline constexpr char16_t OID_DSTU4145_BE[] = u"1.2.804.2.1.1.1.1.3.1.1.1.1";    // working form
inline constexpr char16_t OID_DSTU4145_NULLMD[] = u"1.2.804.2.1.1.1.1.3.1.4";
inline constexpr char16_t OID_DSTU4145_SHA1[] = u"1.2.804.2.1.1.1.1.3.1.9";
inline constexpr char16_t OID_DSTU4145_SHA256[] = u"1.2.804.2.1.1.1.1.3.1.10";
inline constexpr char16_t OID_DSTU4145_SHA384[] = u"1.2.804.2.1.1.1.1.3.1.11";
inline constexpr char16_t OID_DSTU4145_SHA512[] = u"1.2.804.2.1.1.1.1.3.1.12";

// ECDSA signature algorithms (binary and prime curves alike).
inline constexpr char16_t OID_ECDSA_SHA1[] = u"1.2.840.10045.4.1";
inline constexpr char16_t OID_ECDSA_RECOMMENDED[] = u"1.2.840.10045.4.2";
inline constexpr char16_t OID_ECDSA_SHA256[] = u"1.2.840.10045.4.3.2";
inline constexpr char16_t OID_ECDSA_SHA384[] = u"1.2.840.10045.4.3.3";
inline constexpr char16_t OID_ECDSA_SHA512[] = u"1.2.840.10045.4.3.4";

class TPKalgorithm {
public:
    TPKalgorithm();
    virtual ~TPKalgorithm();
    TPKalgorithm(const TPKalgorithm&) = delete;
    TPKalgorithm& operator=(const TPKalgorithm&) = delete;

    // Slot 0: bytes offset .. offset+length-1 of data. A range outside data throws std::out_of_range.
    virtual void update(std::span<const uint8_t> data, std::size_t offset, std::size_t length);
    // Slot 1: the first length bytes of data (std::out_of_range when data is shorter).
    virtual void update(std::span<const uint8_t> data, std::size_t length);
    // Slot 2: len bytes at px.
    virtual void update(const void* px, std::size_t len);

    // Signature length in bytes, (fOutputDataLen + 7) / 8; 0 for a verifying object.
    int outputDataLen() const { return (fOutputDataLen + 7) / 8; }
    // Display name of algorithmOID() (see algorithmDisplayName).
    std::u16string algorithmname() const;
    const std::u16string& algorithmOID() const { return falgorithmOID; }
    // Bit length of the group order of the key's domain parameters.
    int btlen() const { return fbtLen; }

    // Copies pkid / sbox into the caller's vector (replacing its content); returns the length, 0 when empty.
    int getKeyID(std::vector<uint8_t>& pid) const;
    int getSbox(std::vector<uint8_t>& sb) const;

protected:
    // Replaces the OID the object stands for and its hash object (the hash variants).
    void setVariant(const char16_t* algorithmOid, std::unique_ptr<Thash> hash);

    int fOutputDataLen = 0;            // signature length in bits (0: no private key)
    std::unique_ptr<Thash> md;         // hash object collecting the data
    std::unique_ptr<TBigInt> sk;       // private key (absent in a verifying object)
    std::vector<uint8_t> sbox;         // packed 64-byte GOST 28147-89 S-box of the key, or empty
    std::u16string falgorithmOID;      // OID the object stands for
    std::vector<uint8_t> pkid;         // key identifier (never filled by the library itself)
    int fbtLen = 0;                    // bit length of n (or q)
};

// Results of the file variants of sign() and verify(), besides those of the class.
inline constexpr int SIGNATURE_FILE_NOT_OPENED = -3;   // the file cannot be opened
inline constexpr int SIGNATURE_FILE_NOT_MAPPED = -4;   // empty, no regular file, or cannot be mapped
inline constexpr int SIGNATURE_FILE_NO_VIEW = -5;      // the view cannot be created

// What the constructors of one signature class share: the exception they throw, with the message of
// the signing and of the verifying constructors, and the keys they take.
struct TPKsignatureFamily {
    void (*raise)(const char* message);        // throws the family's exception with `message`
    const char* signingMessage;
    const char* verifyingMessage;
    int keyFamily;                             // publicKeyFamily() of the keys taken, or KEY_FAMILY_ANY
    std::size_t maxPrivateKeyInfo = static_cast<std::size_t>(-1);  // longest decrypted PrivateKeyInfo
};
inline constexpr int KEY_FAMILY_ANY = -2;      // the class checks the key algorithm itself

// A text given as a template argument.
template <std::size_t N>
struct TFixedText {
    char text[N];
    constexpr TFixedText(const char (&value)[N])
    {
        for (std::size_t i = 0; i < N; ++i) text[i] = value[i];
    }
};

// The exception type of a signature family, carrying the messages of its two kinds of constructor.
template <TFixedText SigningMessage, TFixedText VerifyingMessage>
class TPKsignatureException : public zebexception {
public:
    using zebexception::zebexception;
    static constexpr const char* signingMessage = SigningMessage.text;
    static constexpr const char* verifyingMessage = VerifyingMessage.text;

    // The family of the class that throws this type, taking keys of keyFamily.
    static constexpr TPKsignatureFamily family(int keyFamily, std::size_t maxPrivateKeyInfo = static_cast<std::size_t>(-1))
    {
        return {[](const char* message) { throw TPKsignatureException(message); }, signingMessage, verifyingMessage,
                keyFamily, maxPrivateKeyInfo};
    }
};

// A signature class has three constructors of one shape:
// - (password, data): a signing object from a private key. `data` is an EncryptedPrivateKeyInfo
//   decrypted under the password, or a PrivateKeyInfo encrypted with GOST 28147-89 CFB under a key
//   derived from the password (see readSigningKey).
// - (publicKeyInfo): a verifying object from a DER SubjectPublicKeyInfo.
// - (certificate): a verifying object from the SubjectPublicKeyInfo of a certificate.
// Each throws its family's exception with the signing or the verifying message of the family when
// the key does not decrypt, is of another family, or its parameters or key value are not usable.
class TPKsignature : public TPKalgorithm {
public:
    // Results of verify() whose meaning the classes share. A class with codes of its own names them
    // in its header (Tdstu4145Signature gives verifyInvalid its own value): compare a result against
    // the names of the class that produced it, or against verifyValid, which every class shares.
    static constexpr int verifyValid = 0;       // the signature verifies
    static constexpr int verifyInvalid = 1;     // a readable signature that does not verify
    static constexpr int verifyMalformed = -1;  // the signature octets do not read, or no public key
    // Result of sign() when nothing was written (a verifying object); otherwise the length in bits.
    static constexpr int signNothingWritten = 0;

    // Slot 3: finishes the digest and signs it. The signature replaces the content of `signature`
    // (outputDataLen() bytes). Returns the signature length in bits; signNothingWritten when the
    // object holds no private key.
    virtual int sign(std::vector<uint8_t>& signature) = 0;
    // Slot 4: finishes the digest and checks the signature: verifyValid, another code otherwise.
    virtual int verify(std::span<const uint8_t> signature) = 0;
    // Slots 5 and 6: as above over the whole content of a file: the file is hashed, then sign() or
    // verify() above finish. Besides their codes: SIGNATURE_FILE_NOT_OPENED,
    // SIGNATURE_FILE_NOT_MAPPED (an empty file included), SIGNATURE_FILE_NO_VIEW.
    virtual int sign(std::vector<uint8_t>& signature, const std::u16string& fileName);
    virtual int verify(std::span<const uint8_t> signature, const std::u16string& fileName);

protected:
    // Maps the file read-only and feeds its whole content to md in one call.
    // Returns 0 or one of the SIGNATURE_FILE_* codes.
    int updateFromFile(const std::u16string& fileName);

    // Reads the key of a constructor: load(algorithmIdentifier, key) loads the parameters of the
    // AlgorithmIdentifier element and the key octets (the privateKey OCTET STRING content, or the
    // subjectPublicKey BIT STRING content without its unused-bits octet) and returns whether they are
    // usable. A false result, a bigintexception inside load, a key that does not decrypt and a key
    // not of family.keyFamily throw the family's exception with the message of the constructor.
    using TKeyLoader = std::function<bool(std::span<const uint8_t> algorithmIdentifier, std::span<const uint8_t> key)>;
    void loadSigningKey(const TPKsignatureFamily& family, std::u16string_view password, std::span<const uint8_t> data,
                        const TKeyLoader& load);
    void loadPublicKey(const TPKsignatureFamily& family, std::span<const uint8_t> publicKeyInfo, const TKeyLoader& load);
    // The certificate's SubjectPublicKeyInfo, for the certificate constructor to hand to the
    // publicKeyInfo one; the family's verifying exception when the certificate cannot give it.
    static std::vector<uint8_t> certificateKeyInfo(const TPKsignatureFamily& family, const TX509Certificate& C);
    [[noreturn]] static void fail(const TPKsignatureFamily& family, const char* message);
};

// A hash variant of the signature class Base: Base's public constructors, after which the object
// stands for AlgorithmOid and hashes with MakeHash(object) (the hash may depend on the key's
// parameters). Extra arguments (RSA: the digest OID) go to Base::setVariant before the hash.
template <class Base, const char16_t* AlgorithmOid, auto MakeHash, const char16_t*... Extra>
class TPKsignatureVariant : public Base {
public:
    template <class... Args>
        requires std::is_constructible_v<Base, Args&&...>
    explicit TPKsignatureVariant(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        this->setVariant(AlgorithmOid, Extra..., MakeHash(static_cast<const Base&>(*this)));
    }
};

// MakeHash of the variants whose hash is fixed.
template <class Hash>
std::unique_ptr<Thash> makeVariantHash(const TPKalgorithm&)
{
    return std::make_unique<Hash>();
}

// Display name of an algorithm OID: the DSTU 4145, GOST 34.310 and R 34.10-2001 names, otherwise
// "UNKNOWN ALGORITHM".
std::u16string algorithmDisplayName(const std::u16string& oid);

// Algorithm family of a key algorithm OID: 0 DSTU 4145 (polynomial basis), 1 GOST 34.310-95,
// 2 GOST R 34.10-2001, 3 DSA, 4 RSA, 5 EC public key, 7 and 8 recognised without a class,
// 16 DSTU 4145 (optimal normal basis), -1 any other.
int publicKeyFamily(const std::u16string& oid);
inline constexpr int KEY_FAMILY_DSTU4145 = 0;
inline constexpr int KEY_FAMILY_GOST34310 = 1;
inline constexpr int KEY_FAMILY_GOST2001 = 2;
inline constexpr int KEY_FAMILY_DSA = 3;
inline constexpr int KEY_FAMILY_RSA = 4;
inline constexpr int KEY_FAMILY_EC = 5;
// publicKeyFamily of the OID of an AlgorithmIdentifier element; -1 when it does not read.
int algorithmIdentifierFamily(std::span<const uint8_t> algorithmIdentifier);

// Splits a DER SubjectPublicKeyInfo: algorithmIdentifier receives the whole AlgorithmIdentifier
// element, publicKey the subjectPublicKey BIT STRING content without its unused-bits octet.
// Result: the family code of the algorithm OID (see publicKeyFamily), or -1 for a malformed
// structure. An unknown OID gives -1 with both outputs filled.
int parsePublicKeyInfo(std::span<const uint8_t> data, std::vector<uint8_t>& algorithmIdentifier,
                       std::vector<uint8_t>& publicKey);

// Splits a DER PrivateKeyInfo (version 02 01 00): the whole AlgorithmIdentifier element and the
// content of the privateKey OCTET STRING (secret: the caller wipes it). Result 0, or -1.
int parsePrivateKeyInfo(std::span<const uint8_t> data, std::vector<uint8_t>& algorithmIdentifier,
                        std::vector<uint8_t>& privateKey);
int parsePrivateKeyInfo(std::span<const uint8_t> data, std::vector<uint8_t>& algorithmIdentifier,
                        TSecureBytes& privateKey);

// SEQUENCE { INTEGER 0, algorithmIdentifier as given, OCTET STRING privateKey }, shortest lengths.
std::vector<uint8_t> buildPrivateKeyInfo(std::span<const uint8_t> algorithmIdentifier,
                                         std::span<const uint8_t> privateKey);

// Code of the named curve the parameters of an AlgorithmIdentifier name:
// 0..10 DSTU 4145 polynomial basis, 10..14 DSTU 4145 normal basis (10 is shared; the polynomial
// list is tried first), 20..24 B-163..B-571, 30..34 K-163..K-571, 40..44 P-192..P-521 (taken before
// the SEC list), 50..60 SEC 2 prime curves. -1: no OID where one must be; -2: not a SEQUENCE, an
// undecodable OID or an unknown curve.
int getCurveIndex(std::span<const uint8_t> algorithmIdentifier);

// The parameters of an EC key AlgorithmIdentifier SEQUENCE { OID, [NULL,] curve }, curve a
// named-curve OID or explicit parameters (anything after the curve is not read).
struct TCurveAlgorithm {
    enum class Form { none, named, explicitParams };
    Form form = Form::none;            // none: the parameters are NULL or absent
    std::u16string namedCurve;         // Form::named: the curve OID
    std::span<const uint8_t> params;   // Form::explicitParams: the whole parameters element
};
// Results of readCurveAlgorithm, and of the curve loaders built on it (loadBinaryCurveParams,
// loadPrimeCurveParams), which add CURVE_PARAMS_MALFORMED for an unknown named curve and
// CURVE_PARAMS_UNREADABLE for explicit parameters they cannot use.
inline constexpr int CURVE_PARAMS_READ = 0;
inline constexpr int CURVE_PARAMS_MALFORMED = -1;   // no SEQUENCE, OID or NULL where one must be
inline constexpr int CURVE_PARAMS_UNREADABLE = -2;  // the explicit parameters are no element
// Reads the algorithm OID into `oid` and the curve into `curve` (its params view into
// algorithmIdentifier).
int readCurveAlgorithm(std::span<const uint8_t> algorithmIdentifier, std::u16string& oid, TCurveAlgorithm& curve);

// Object identifier of DSTU 4145 polynomial-basis curve `code` (0..10), empty for other codes.
std::u16string dstuCurveOid(int code);

// value := a fresh random integer uniform in [0, 2^bits) from the random generator.
void getRandomScalar(TBigInt& value, int bits);

// The private key handed to a signing constructor: an EncryptedPrivateKeyInfo decrypted under the
// password (PKCS#8), or a PrivateKeyInfo encrypted with GOST 28147-89 CFB under a key derived from
// the password. False when the EncryptedPrivateKeyInfo does not decrypt or its plaintext is longer
// than maxLength octets.
bool decryptSigningKey(std::u16string_view password, std::span<const uint8_t> data, TSecureBytes& plain,
                       std::size_t maxLength = static_cast<std::size_t>(-1));

// decryptSigningKey followed by parsePrivateKeyInfo: the AlgorithmIdentifier element and the privateKey
// content (wiped when released). False when the key does not decrypt (an exception of the decryption
// included) or the plaintext is no PrivateKeyInfo.
bool readSigningKey(std::u16string_view password, std::span<const uint8_t> data,
                    std::vector<uint8_t>& algorithmIdentifier, TSecureBytes& key,
                    std::size_t maxLength = static_cast<std::size_t>(-1));

// The SubjectPublicKeyInfo of a certificate; false when the certificate cannot give it.
bool certificatePublicKeyInfo(const TX509Certificate& C, std::vector<uint8_t>& info);

// A nonce uniform in [1, n-1] from the random generator.
TBigInt randomNonceBelow(const TBigInt& n);

// k^-1 * t mod n for a secret nonce 0 < k < n and an odd prime n. k is first multiplied by a fresh
// random factor b (as the fixed-length scalar of TBigInt::fixedLengthScalar), the product is
// inverted by the constant-time Fermat inversion and multiplied by b * t: neither the inversion nor
// the products follow the value of k.
TBigInt nonceInverseTimes(const TBigInt& k, const TBigInt& t, const TBigInt& n);
