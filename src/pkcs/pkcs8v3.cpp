/*
 * Wraps a private key into a PKCS#8 EncryptedPrivateKeyInfo using PBES2 with GOST 28147-89 in CFB
 * mode, and unwraps one back. The object holds the key-derivation parameters and the 64-byte S-box
 * table that encrypt uses. decrypt replaces both from the decoded input, so an object that has
 * read a container writes the next one with the same parameters. In CZO mode 0, keys pass through
 * dstuKeyToStoredForm before encryption and dstuKeyToWorkingForm after decryption; any other mode
 * passes them unchanged. The derived key is kept with the password bytes, salt, count and length
 * it came from, and forgetKey wipes it once it stops applying. translatekey pairs decrypt or
 * encrypt with a password-keyed TgostcipherCFB.
 */
#include "pkcs/pkcs8v3.h"

#include <stdexcept>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

// ---------------------------------------------------------------------------------------------
// Tpkcs8encryption
// ---------------------------------------------------------------------------------------------

Tpkcs8encryption::Tpkcs8encryption(const Pbkdfua& kdf)
    : fpbkdf(std::make_unique<Pbkdfua>(kdf)), _dke(gostDefaultSbox.begin(), gostDefaultSbox.end())
{
}

Tpkcs8encryption::Tpkcs8encryption(const Pbkdfua& kdf, std::span<const uint8_t> table)
    : fpbkdf(std::make_unique<Pbkdfua>(kdf)), _dke(table.begin(), table.end())
{
    // GOST 28147-89 uses eight 16-entry tables of 4-bit values, 64 bytes in all; any other size
    // fails construction.
    if (_dke.size() != 64) throw std::invalid_argument("S-box table must have 64 bytes");
}

Tpkcs8encryption::Tpkcs8encryption() = default;

// A copy of a parameterless object stays parameterless. The kept key is not copied, so the copy
// derives its own on first encrypt.
Tpkcs8encryption::Tpkcs8encryption(const Tpkcs8encryption& other)
    : fpbkdf(other.fpbkdf ? std::make_unique<Pbkdfua>(*other.fpbkdf) : nullptr), _dke(other._dke)
{
}

Tpkcs8encryption::~Tpkcs8encryption()
{
    secureWipe(_dke);
    forgetKey();
}

void Tpkcs8encryption::forgetKey()
{
    secureWipe(fkey);
    secureWipe(fkeypassword);
    secureWipe(fkeysalt);
    fkey.clear();
    fkeypassword.clear();
    fkeysalt.clear();
    fkeycount = 0;
}

namespace {

// ORs the XOR of every byte pair, so equal-length inputs are always walked to the end instead of
// stopping at the first difference.
bool sameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    if (a.size() != b.size()) return false;
    uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

} // namespace

void Tpkcs8encryption::deriveEncryptionKey(std::u16string_view password, TSecureBytes& key)
{
    TSecureBytes bytes(passwordLowBytes(password));
    std::vector<uint8_t> salt;
    fpbkdf->getSalt(salt);
    // Reuse needs every derivation input to match: iteration count, key length, salt and password
    // bytes. One difference wipes the kept key and derives afresh.
    const bool kept = !fkey.empty() && fkeycount == fpbkdf->count() &&
                      fkey.size() == static_cast<std::size_t>(fpbkdf->keylength()) && sameBytes(fkeysalt, salt) &&
                      sameBytes(fkeypassword, bytes.bytes());
    if (!kept) {
        forgetKey();
        fpbkdf->derivekeydata(bytes.bytes(), fkey);
        fkeypassword = bytes.bytes();
        fkeysalt = salt;
        fkeycount = fpbkdf->count();
    }
    key = fkey;
}

int Tpkcs8encryption::encrypt(std::u16string_view password, std::span<const uint8_t> plain,
                              std::vector<uint8_t>& out, int& outLength)
{
    outLength = 0;
    // Only a 32-byte key, the GOST 28147-89 key size, is accepted. An object without parameters
    // also ends here.
    if (!fpbkdf || fpbkdf->keylength() != 32) return pkcs8result::Malformed;

    TSecureBytes plaintext;
    if (_emode == 0) {
        std::vector<uint8_t> stored;
        const int rc = dstuKeyToStoredForm(plain, stored);
        // Moving into TSecureBytes wipes the vector. This happens before rc is tested, so a failed
        // conversion leaves no plain copy behind.
        plaintext = std::move(stored);
        if (rc != pkcs8result::Ok) return pkcs8result::KeyForm;
    } else {
        plaintext.assign(plain.begin(), plain.end());
    }

    // Each call gets a fresh IV of one 8-byte GOST block, even when the derived key is reused.
    const std::vector<uint8_t> iv = getRandomBytes(8);
    TSecureBytes key;
    deriveEncryptionKey(password, key);
    const std::span<const uint8_t> table =
        _dke.empty() ? std::span<const uint8_t>(gostDefaultSbox) : std::span<const uint8_t>(_dke);
    std::vector<uint8_t> ciphertext;
    {
        TgostcipherCFB cipher(key, 0, iv, table);
        cipher.update(plaintext.span());
        ciphertext = cipher.DoFinal();
    }

    std::vector<uint8_t> pbes2Params;
    fpbkdf->encode(pbes2Params, 0);
    // Appended after the encoded KDF, this gives the PBES2 parameters as keyDerivationFunc
    // followed by encryptionScheme.
    TContentEncryptionAlgID scheme(OID_GOST28147_CFB, table, iv);
    scheme.encode(pbes2Params, pbes2Params.size());

    std::vector<uint8_t> algorithm;
    int oidLength = 0;
    encodeOID(OID_PBES2, algorithm, 0, oidLength);
    appendElement(algorithm, dertag::Sequence, pbes2Params);

    std::vector<uint8_t> body;
    appendElement(body, dertag::Sequence, algorithm);
    appendElement(body, dertag::OctetString, ciphertext);
    // Gives SEQUENCE { SEQUENCE { OID PBES2, SEQUENCE { kdf, scheme } }, OCTET STRING ciphertext
    // }.
    out = derElement(dertag::Sequence, body);
    outLength = static_cast<int>(out.size());
    return pkcs8result::Ok;
}

int Tpkcs8encryption::decrypt(std::u16string_view password, std::span<const uint8_t> encrypted, int& outLength,
                              std::vector<uint8_t>& out)
{
    outLength = 0;
    secureWipe(out);
    out.clear();

    std::unique_ptr<Pbkdfua> kdf;
    std::vector<uint8_t> table;
    TSecureBytes plaintext;
    // On failure the object keeps its earlier parameters, table and kept key.
    if (decryptEncryptedPrivateKeyInfo(password, encrypted, plaintext, kdf, table) != pkcs8result::Ok)
        return pkcs8result::Malformed;
    // The kept key belonged to the replaced parameters, so it is dropped first.
    forgetKey();
    fpbkdf = std::move(kdf);
    secureWipe(_dke);
    _dke = std::move(table);

    if (_emode == 0) {
        if (dstuKeyToWorkingForm(plaintext, out) != 0) {
            secureWipe(out);
            out.clear();
            return pkcs8result::KeyForm;
        }
    } else {
        out.assign(plaintext.begin(), plaintext.end());
    }
    outLength = static_cast<int>(out.size());
    return pkcs8result::Ok;
}

int Tpkcs8encryption::decrypt(std::u16string_view password, std::span<const uint8_t> encrypted, int& outLength,
                              TSecureBytes& out)
{
    std::vector<uint8_t> plain;
    const int rc = decrypt(password, encrypted, outLength, plain);
    // Move-assigning the vector copies it into TSecureBytes and wipes the vector.
    out = std::move(plain);
    return rc;
}

int Tpkcs8encryption::translatekey(std::u16string_view password, std::span<const uint8_t> input,
                                   std::vector<uint8_t>& out, bool toEncryptedPrivateKeyInfo)
{
    return translatekey(password, password, input, out, toEncryptedPrivateKeyInfo);
}

int Tpkcs8encryption::translatekey(std::u16string_view sourcePassword, std::u16string_view targetPassword,
                                   std::span<const uint8_t> input, std::vector<uint8_t>& out,
                                   bool toEncryptedPrivateKeyInfo)
{
    TSecureBytes plain;
    if (toEncryptedPrivateKeyInfo) {
        {
            // The blob is decrypted under the source password (flag 1, where encrypt builds its
            // cipher with 0). It is then wrapped under the target password.
            TgostcipherCFB cipher(sourcePassword, 1);
            cipher.update(input);
            plain = cipher.DoFinal();
        }
        int len = 0;
        return encrypt(targetPassword, plain, out, len);
    }
    int len = 0;
    const int rc = decrypt(sourcePassword, input, len, plain);
    if (rc != pkcs8result::Ok) return rc;
    // The unwrapped key is encrypted under the target password into the raw blob form.
    TgostcipherCFB cipher(targetPassword, 0);
    cipher.update(plain.span());
    out = cipher.DoFinal();
    return pkcs8result::Ok;
}
