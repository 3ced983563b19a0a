#pragma once
// Password-based protection of private keys in the Ukrainian profile: PBKDF2 with HMAC over
// GOST 34.311-95, the PKCS#12 MAC key derivation, the GOST 28147-89 content-encryption identifier,
// the decryption of a PKCS#8 EncryptedPrivateKeyInfo (PBES2 + GOST 28147-89 CFB), and the conversion
// of DSTU 4145 private keys between their stored form and their working form. The signing
// constructors decrypt their keys with it; pkcs/pkcs8v3.h builds the encryption on it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/securewipe.h"
#include "platform/zebexception.h"

class Tgosthash;

// Raised by the readers of this unit when an encoded parameter set is malformed or runs past its data.
class pkcs8exception : public zebexception {
public:
    static constexpr const char* message = "Error decoding password-based encryption parameters";
    // Raised before any derivation when parameters read from input ask for more work than allowed.
    static constexpr const char* iterationLimit = "Iteration count above the limit of 200000";
    static constexpr const char* keyLengthLimit = "Derived key length above the limit of 32 bytes";
    pkcs8exception() : zebexception(message) {}
    explicit pkcs8exception(const char* text) : zebexception(text) {}
    // True for the two work limits above (as opposed to malformed parameters).
    bool workLimit() const;
};

// Limits on parameters read from input, checked before any key is derived. This system writes 10000
// iterations and 32-byte keys; a derivation at the iteration limit does 20 times that work (well
// under a second; bench_dstu measures both). Longer keys would multiply the PBKDF2 work per block.
inline constexpr int maxIterationCount = 200000;
inline constexpr int maxDerivedKeyLength = 32;

// True when INTEGER content octets hold a positive value too large for a 32-bit signed integer
// (such a count or length is above the limits, not malformed).
bool integerAboveInt32(std::span<const uint8_t> content);

inline constexpr char16_t OID_PBES2[] = u"1.2.840.113549.1.5.13";
inline constexpr char16_t OID_PBKDF2[] = u"1.2.840.113549.1.5.12";
inline constexpr char16_t OID_HMAC_GOST34311[] = u"1.2.804.2.1.1.1.1.1.2";
inline constexpr char16_t OID_GOST28147_CFB[] = u"1.2.804.2.1.1.1.1.1.1.3";

// Password bytes of PBKDF2 and of the PKCS#8 MAC variant: the low 8 bits of each UTF-16 code unit.
TSecureBytes passwordLowBytes(std::u16string_view password);

// Keys derived while one piece of work (a conversion) runs. While a TDerivedKeyScope is alive on a
// thread, PBKDF2 and the PKCS#12 MAC key derivation on that thread derive each key once for a given
// password, salt, iteration count, key length and S-box, and hand out the kept copy afterwards. A
// scope opened inside another one joins it. The kept keys are wiped when the outermost scope ends.
class TDerivedKeyScope {
public:
    TDerivedKeyScope();
    ~TDerivedKeyScope();
    TDerivedKeyScope(const TDerivedKeyScope&) = delete;
    TDerivedKeyScope& operator=(const TDerivedKeyScope&) = delete;

    // Derivations run and kept keys handed out again since the outermost scope opened.
    int derived() const;
    int reused() const;

    struct Store;

private:
    bool fowner = false;
};

class Pbkdfua {
public:
    // Defaults: 10000 iterations, 32-byte random salt, 32-byte keys, key length not written.
    Pbkdfua();
    // Given iteration count, salt and derived key length (pbes2used true).
    Pbkdfua(int count, std::span<const uint8_t> salt, int keyLength);
    // Reads a PBKDF2 AlgorithmIdentifier starting at `position` (its SEQUENCE): salt, iteration
    // count (1 .. maxIterationCount) and optional key length (1 .. maxDerivedKeyLength). Throws
    // pkcs8exception when malformed or when a length runs past the data, and with its work-limit
    // messages when the count or key length is above its limit.
    Pbkdfua(std::span<const uint8_t> data, std::size_t position);
    Pbkdfua(const Pbkdfua& other);
    Pbkdfua& operator=(const Pbkdfua& other);
    ~Pbkdfua();

    // Builds the hash of the derivations with another packed 64-byte S-box (default: the hash's
    // default S-box). A copy keeps the S-box.
    void setHashSbox(std::span<const uint8_t> sbox);

    // PBKDF2-HMAC-GOST34.311: out receives dklen bytes.
    void derivekeydata(std::u16string_view password, std::vector<uint8_t>& out);
    void derivekeydata(std::u16string_view password, TSecureBytes& out);
    void derivekeydata(std::span<const uint8_t> passwordBytes, std::vector<uint8_t>& out);
    void derivekeydata(std::span<const uint8_t> passwordBytes, TSecureBytes& out);
    // PKCS#12 key derivation (ID 3, MAC key) over GOST 34.311-95: out receives 32 bytes.
    void derivemackey(std::span<const uint8_t> passwordBytes, std::vector<uint8_t>& out);
    void derivemackey(std::span<const uint8_t> passwordBytes, TSecureBytes& out);
    // HMAC with GOST 34.311-95 (block 32 bytes): out receives 32 bytes.
    void hmac_gost(std::span<const uint8_t> key, std::span<const uint8_t> data, std::vector<uint8_t>& out);

    // Writes the PBKDF2 AlgorithmIdentifier at `position` (the vector grows as needed); returns its length.
    int encode(std::vector<uint8_t>& buffer, std::size_t position) const;
    // Copies the salt; returns its length.
    int getSalt(std::vector<uint8_t>& out) const;
    // From now on encode() writes the key length.
    void unsetPBES2() { pbes2used = false; }

    int count() const { return counter; }
    int saltlength() const { return static_cast<int>(salt.size()); }
    int keylength() const { return dklen; }
    bool pbes2() const { return pbes2used; }
    // Length of the element read by the reading constructor (0 for the other constructors).
    int encodedlength() const { return fencodedlength; }

private:
    void computeKeyData(std::span<const uint8_t> passwordBytes, TSecureBytes& out);
    void computeMacKey(std::span<const uint8_t> passwordBytes, TSecureBytes& out);

    int dklen = 32;
    int counter = 10000;
    int blen = 32;
    std::vector<uint8_t> salt;
    std::unique_ptr<Tgosthash> _md;
    std::vector<uint8_t> fhashsbox;  // empty: default S-box
    bool pbes2used = true;
    int fencodedlength = 0;
};

// AlgorithmIdentifier of a GOST 28147-89 content encryption: OID, IV and (optionally) S-box table.
class TContentEncryptionAlgID {
public:
    // With the given 64-byte table.
    TContentEncryptionAlgID(const std::u16string& oid, std::span<const uint8_t> table, std::span<const uint8_t> iv);
    // With the cipher's default table.
    TContentEncryptionAlgID(const std::u16string& oid, std::span<const uint8_t> iv);
    // Reads an encoded identifier at `position`; IV and table inside a SEQUENCE or directly after the
    // OID; a table is taken only when bytes remain after the IV and must be 64 bytes.
    // Throws pkcs8exception when malformed or when a length runs past the data.
    TContentEncryptionAlgID(std::span<const uint8_t> data, std::size_t position);
    TContentEncryptionAlgID(const TContentEncryptionAlgID&) = default;
    TContentEncryptionAlgID& operator=(const TContentEncryptionAlgID&) = default;
    ~TContentEncryptionAlgID();

    // Writes the identifier at `position` (the vector grows as needed); returns its length.
    int encode(std::vector<uint8_t>& buffer, std::size_t position);
    int getIV(std::vector<uint8_t>& out) const;
    int getSbox(std::vector<uint8_t>& out) const;

    const std::u16string& cealgOID() const { return fceaod; }
    int ivlength() const { return static_cast<int>(fiv.size()); }
    int sboxlen() const { return static_cast<int>(fsbox.size()); }
    int encodedlength() const { return fencodedlength; }

private:
    std::u16string fceaod;
    std::vector<uint8_t> fiv;
    std::vector<uint8_t> fsbox;  // 64 bytes or empty
    int fencodedlength = 0;
};

// Results of the PKCS#8 key encryption and decryption (decryptEncryptedPrivateKeyInfo,
// Tpkcs8encryption) and of the DSTU 4145 key-form conversions.
namespace pkcs8result {
inline constexpr int Ok = 0;
// A malformed structure or one running past its data; on encryption, an object without parameters;
// for the conversions, a key that cannot be converted.
inline constexpr int Malformed = -1;
// Tpkcs8encryption: a DSTU 4145 key that cannot be converted between its two forms.
inline constexpr int KeyForm = -2;
}  // namespace pkcs8result

// Decrypts an EncryptedPrivateKeyInfo under the password: `plain` receives the PrivateKeyInfo as it
// was encrypted (no conversion of its form), `kdf` and `table` the PBKDF2 parameters and the S-box
// read from it (table empty: the cipher's default one). A wrong password is not detected here (the
// result is noise). Result 0, or -1 when the structure is malformed or runs past its data (nothing
// filled). Parameters above the work limits raise pkcs8exception (iterationLimit / keyLengthLimit)
// before any derivation.
int decryptEncryptedPrivateKeyInfo(std::u16string_view password, std::span<const uint8_t> encrypted,
                                   TSecureBytes& plain, std::unique_ptr<Pbkdfua>& kdf, std::vector<uint8_t>& table);

// True when data starts with a SEQUENCE whose first element is a SEQUENCE too.
bool isEncryptedPrivateKeyInfo(std::span<const uint8_t> data);

// Conversions of a DSTU 4145 PrivateKeyInfo between its two forms. A key already in the target
// form, or a key of another algorithm, is returned unchanged. Result 0, or -1 when the key cannot
// be converted (malformed, or naming a curve without a polynomial-basis identifier).
int dstuKeyToStoredForm(std::span<const uint8_t> workingForm, std::vector<uint8_t>& out);
int dstuKeyToWorkingForm(std::span<const uint8_t> storedForm, std::vector<uint8_t>& out);
