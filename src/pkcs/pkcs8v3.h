#pragma once
// PKCS#8 EncryptedPrivateKeyInfo (PBES2 + GOST 28147-89 CFB) of the key containers in the Ukrainian
// profile, with the conversion of DSTU 4145 private keys between their stored form and their working
// form. The password-based parts (PBKDF2, parameters, decryption) come from pubkey/pbes2v3.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/securewipe.h"
#include "pubkey/pbes2v3.h"

class Tpkcs8encryption {
public:
    // Copy of kdf, the default S-box table, CZO mode off.
    explicit Tpkcs8encryption(const Pbkdfua& kdf);
    // Copy of kdf, the given 64-byte table, CZO mode off.
    Tpkcs8encryption(const Pbkdfua& kdf, std::span<const uint8_t> table);
    // No parameters and no table: for decrypt only.
    Tpkcs8encryption();
    // Copy of another object (table and parameters; CZO mode off).
    Tpkcs8encryption(const Tpkcs8encryption& other);
    Tpkcs8encryption& operator=(const Tpkcs8encryption&) = delete;
    ~Tpkcs8encryption();

    // 0: DSTU 4145 keys are converted (working form <-> stored form); non-zero: never converted.
    void setCZOmode(int mode) { _emode = mode; }
    int czomode() const { return _emode; }

    // PrivateKeyInfo -> EncryptedPrivateKeyInfo (out replaced, outLength = its length). With CZO mode
    // off a working-form DSTU 4145 key is written in the stored form first.
    // Result (pkcs8result) Ok; Malformed when the object has no parameters; KeyForm when a DSTU 4145
    // key cannot be converted.
    int encrypt(std::u16string_view password, std::span<const uint8_t> plain, std::vector<uint8_t>& out,
                int& outLength);
    // EncryptedPrivateKeyInfo -> PrivateKeyInfo (out replaced, outLength = its length). Takes the
    // parameters and table from the input. With CZO mode off a stored-form DSTU 4145 key comes back
    // in the working form. A wrong password is not detected here (the result is noise).
    // Result (pkcs8result) Ok; Malformed when the structure is malformed or runs past its data;
    // KeyForm when a decrypted DSTU 4145 key cannot be converted. Parameters above the work limits
    // raise pkcs8exception (iterationLimit / keyLengthLimit) before any derivation.
    int decrypt(std::u16string_view password, std::span<const uint8_t> encrypted, int& outLength,
                std::vector<uint8_t>& out);
    int decrypt(std::u16string_view password, std::span<const uint8_t> encrypted, int& outLength,
                TSecureBytes& out);

    // Re-encrypts a private key between an EncryptedPrivateKeyInfo and a raw blob encrypted with
    // GOST 28147-89 CFB under a key derived from a password (TgostcipherCFB password form).
    // toEncryptedPrivateKeyInfo true: input is the raw blob, output an EncryptedPrivateKeyInfo;
    // false: the other way. Result as encrypt/decrypt.
    int translatekey(std::u16string_view password, std::span<const uint8_t> input, std::vector<uint8_t>& out,
                     bool toEncryptedPrivateKeyInfo);
    int translatekey(std::u16string_view sourcePassword, std::u16string_view targetPassword,
                     std::span<const uint8_t> input, std::vector<uint8_t>& out, bool toEncryptedPrivateKeyInfo);

    const Pbkdfua* pbkdf() const { return fpbkdf.get(); }
    // The table in use, or empty.
    const std::vector<uint8_t>& dke() const { return _dke; }
    int dkelen() const { return static_cast<int>(_dke.size()); }

private:
    // The key of the last encrypt under the current parameters, kept for the next encrypt under the
    // same password (a second key of one container); wiped when it no longer applies.
    void deriveEncryptionKey(std::u16string_view password, TSecureBytes& key);
    void forgetKey();

    std::unique_ptr<Pbkdfua> fpbkdf;
    std::vector<uint8_t> _dke;  // 64 bytes or empty
    int _emode = 0;
    TSecureBytes fkeypassword;          // password bytes the kept key was derived from
    std::vector<uint8_t> fkeysalt;      // salt and iteration count it was derived with
    int fkeycount = 0;
    TSecureBytes fkey;                  // empty: nothing kept
};
