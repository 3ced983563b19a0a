#include "pkcs/pkcs8v3.h"

#include "symmetric/Gosthashv3.h"

std::vector<uint8_t> passwordLowBytes(const std::u16string& password)
{
    std::vector<uint8_t> out;
    out.reserve(password.size());
    for (char16_t c : password) out.push_back(static_cast<uint8_t>(c & 0xFF));
    return out;
}

Pbkdfua::Pbkdfua() : salt(32), _md(std::make_unique<Tgosthash>()) {}
Pbkdfua::Pbkdfua(int count, std::span<const uint8_t> s, int keyLength)
    : dklen(keyLength), counter(count), salt(s.begin(), s.end()), _md(std::make_unique<Tgosthash>()) {}
Pbkdfua::Pbkdfua(std::span<const uint8_t>, std::size_t) : _md(std::make_unique<Tgosthash>()) { throw pkcs8exception(); }
Pbkdfua::Pbkdfua(const Pbkdfua& o)
    : dklen(o.dklen), counter(o.counter), blen(o.blen), salt(o.salt), _md(std::make_unique<Tgosthash>()),
      pbes2used(o.pbes2used), fencodedlength(o.fencodedlength) {}
Pbkdfua& Pbkdfua::operator=(const Pbkdfua& o)
{
    if (this != &o) {
        dklen = o.dklen; counter = o.counter; blen = o.blen; salt = o.salt;
        pbes2used = o.pbes2used; fencodedlength = o.fencodedlength;
    }
    return *this;
}
Pbkdfua::~Pbkdfua() = default;
void Pbkdfua::derivekeydata(const std::u16string&, std::vector<uint8_t>& out) { out.assign(static_cast<std::size_t>(dklen), 0); }
void Pbkdfua::derivekeydata(std::span<const uint8_t>, std::vector<uint8_t>& out) { out.assign(static_cast<std::size_t>(dklen), 0); }
void Pbkdfua::derivemackey(std::span<const uint8_t>, std::vector<uint8_t>& out) { out.assign(32, 0); }
void Pbkdfua::hmac_gost(std::span<const uint8_t>, std::span<const uint8_t>, std::vector<uint8_t>& out) { out.assign(32, 0); }
int Pbkdfua::encode(std::vector<uint8_t>&, std::size_t) const { return 0; }
int Pbkdfua::getSalt(std::vector<uint8_t>& out) const { out = salt; return static_cast<int>(out.size()); }

TContentEncryptionAlgID::TContentEncryptionAlgID(const std::u16string& oid, std::span<const uint8_t> table, std::span<const uint8_t> iv)
    : fceaod(oid), fiv(iv.begin(), iv.end()), fsbox(table.begin(), table.end()) {}
TContentEncryptionAlgID::TContentEncryptionAlgID(const std::u16string& oid, std::span<const uint8_t> iv)
    : fceaod(oid), fiv(iv.begin(), iv.end()), fsbox(gostDefaultSbox.begin(), gostDefaultSbox.end()) {}
TContentEncryptionAlgID::TContentEncryptionAlgID(std::span<const uint8_t>, std::size_t) { throw pkcs8exception(); }
TContentEncryptionAlgID::~TContentEncryptionAlgID() = default;
int TContentEncryptionAlgID::encode(std::vector<uint8_t>&, std::size_t) { return 0; }
int TContentEncryptionAlgID::getIV(std::vector<uint8_t>& out) const { out = fiv; return static_cast<int>(out.size()); }
int TContentEncryptionAlgID::getSbox(std::vector<uint8_t>& out) const { out = fsbox; return static_cast<int>(out.size()); }

Tpkcs8encryption::Tpkcs8encryption(const Pbkdfua& kdf)
    : fpbkdf(std::make_unique<Pbkdfua>(kdf)), _dke(gostDefaultSbox.begin(), gostDefaultSbox.end()) {}
Tpkcs8encryption::Tpkcs8encryption(const Pbkdfua& kdf, std::span<const uint8_t> table)
    : fpbkdf(std::make_unique<Pbkdfua>(kdf)), _dke(table.begin(), table.end()) {}
Tpkcs8encryption::Tpkcs8encryption() = default;
Tpkcs8encryption::Tpkcs8encryption(const Tpkcs8encryption& o)
    : fpbkdf(o.fpbkdf ? std::make_unique<Pbkdfua>(*o.fpbkdf) : nullptr), _dke(o._dke) {}
Tpkcs8encryption::~Tpkcs8encryption() = default;
int Tpkcs8encryption::encrypt(const std::u16string&, std::span<const uint8_t>, std::vector<uint8_t>& out, int& outLength)
{ out.clear(); outLength = 0; return -1; }
int Tpkcs8encryption::decrypt(const std::u16string&, std::span<const uint8_t>, int& outLength, std::vector<uint8_t>& out)
{ out.clear(); outLength = 0; return -1; }
int Tpkcs8encryption::translatekey(const std::u16string&, std::span<const uint8_t>, std::vector<uint8_t>& out, bool)
{ out.clear(); return -1; }
int Tpkcs8encryption::translatekey(const std::u16string&, const std::u16string&, std::span<const uint8_t>, std::vector<uint8_t>& out, bool)
{ out.clear(); return -1; }

bool isEncryptedPrivateKeyInfo(std::span<const uint8_t>) { return false; }
int dstuKeyToStoredForm(std::span<const uint8_t>, std::vector<uint8_t>& out) { out.clear(); return -1; }
int dstuKeyToWorkingForm(std::span<const uint8_t>, std::vector<uint8_t>& out) { out.clear(); return -1; }
