/*
 * Protects private keys with a password in the GOST family. Pbkdfua derives keys with PBKDF2 over
 * HMAC-GOST 34.311-95, or a MAC key by iterated hashing. TContentEncryptionAlgID carries the
 * cipher OID, the IV and an optional 64-octet S-box. decryptEncryptedPrivateKeyInfo reads both
 * from an EncryptedPrivateKeyInfo, derives the key and decrypts with TgostcipherCFB. While a
 * TDerivedKeyScope is alive on a thread, derivations on that thread go through a per-thread store,
 * so equal parameters give the kept key instead of a new derivation. The DSTU 4145 helpers move a
 * PrivateKeyInfo between the big-endian and little-endian OID forms by reversing the key octets
 * and re-encoding explicit curves.
 */
#include "pubkey/pbes2v3.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "asn1/dercodecunitv3.h"
#include "platform/securewipe.h"
#include "pubkey/defaultdstucurvesv3.h"
#include "pubkey/pkalgorithmv3.h"
#include "symmetric/GOSTPRNGv3.h"
#include "symmetric/Gosthashv3.h"
#include "symmetric/gost28147v3.h"

namespace {

constexpr std::size_t kBlock = 32;  // output and block length of GOST 34.311-95

std::span<const uint8_t> defaultTable()
{
    // The built-in S-box, used when an algorithm identifier carries no table of its own.
    return std::span<const uint8_t>(gostDefaultSbox.data(), gostDefaultSbox.size());
}

// Element at pos inside `area` with a definite length wholly inside `area`; checks the tag when
// `tag` is not negative.
bool elementAt(std::span<const uint8_t> area, std::size_t pos, int tag, DerHeader& h, std::span<const uint8_t>& content)
{
    if (readElement(area, pos, h, content) != derresult::Ok) return false;
    // A negative tag accepts any element, as for a DSTU curve that may be an OID or a SEQUENCE.
    return tag < 0 || h.tag == tag;
}

std::size_t elementSize(const DerHeader& h, std::span<const uint8_t> content)
{
    // The whole element, header included: adding it to a position steps to the next sibling.
    return static_cast<std::size_t>(h.headerLength) + content.size();
}

// Writes `element` at buffer[position], growing the buffer when needed; returns its length.
int placeAt(std::vector<uint8_t>& buffer, std::size_t position, const std::vector<uint8_t>& element)
{
    // The buffer only grows; octets already past the element stay as they are.
    if (buffer.size() < position + element.size()) buffer.resize(position + element.size());
    std::copy(element.begin(), element.end(), buffer.begin() + static_cast<std::ptrdiff_t>(position));
    return static_cast<int>(element.size());
}

void appendOid(std::vector<uint8_t>& out, std::u16string_view oid)
{
    int written = 0;
    // Appends at the current end of out.
    encodeOID(oid, out, out.size(), written);
}

} // namespace

bool integerAboveInt32(std::span<const uint8_t> content)
{
    // Empty or negative contents are not judged here; the later decode and the value < 1 check
    // reject them as malformed.
    if (content.empty() || content[0] >= 0x80) return false;
    std::size_t i = 0;
    while (i < content.size() && content[i] == 0) ++i;
    const std::size_t significant = content.size() - i;
    // Leading zero octets are ignored. E.g. 00 80 00 00 00 has 4 significant octets with the top
    // bit set, which is 2^31 and above the limit, while 00 7F FF FF FF is not.
    return significant > 4 || (significant == 4 && content[i] >= 0x80);
}

bool pkcs8exception::workLimit() const
{
    const std::string_view text(what());
    // A limit is recognised only by the exact text of what(), so these exceptions must be thrown
    // with those constants.
    return text == iterationLimit || text == keyLengthLimit;
}

TSecureBytes passwordLowBytes(std::u16string_view password)
{
    TSecureBytes out;
    out.reserve(password.size());
    // Only the low 8 bits of each UTF-16 unit are kept, e.g. 0x0410 becomes 0x10; units that
    // differ only in the high byte give equal password bytes.
    for (char16_t c : password) out.push_back(static_cast<uint8_t>(c & 0xFF));
    return out;
}

// ---------------------------------------------------------------------------------------------
// TDerivedKeyScope
// ---------------------------------------------------------------------------------------------

struct TDerivedKeyScope::Store {
    // macKey keeps MAC keys apart from PBKDF2 keys derived with the same password, salt and count.
    enum class Kind { pbkdf2, macKey };
    struct Entry {
        Kind kind;
        TSecureBytes password;
        std::vector<uint8_t> salt;
        int count = 0;
        int length = 0;
        std::vector<uint8_t> sbox;
        TSecureBytes key;
    };
    std::vector<Entry> entries;
    int derived = 0;
    int reused = 0;

    // The kept key for these parameters; when there is none, `derive` fills a new one.
    template<class Derive>
    void lookup(Kind kind, std::span<const uint8_t> password, const std::vector<uint8_t>& salt, int count,
                int length, const std::vector<uint8_t>& sbox, TSecureBytes& out, Derive derive)
    {
        // A linear search; a hit needs every field equal, including the exact password octets and
        // the S-box.
        for (const Entry& e : entries) {
            if (e.kind == kind && e.count == count && e.length == length && e.salt == salt && e.sbox == sbox &&
                std::equal(e.password.begin(), e.password.end(), password.begin(), password.end())) {
                ++reused;
                out.assign(e.key.begin(), e.key.end());
                return;
            }
        }
        // On a miss the key is derived, counted, and kept with a copy of the password, so a later
        // equal request is served from the store.
        derive(out);
        ++derived;
        entries.push_back(Entry{kind, TSecureBytes(password), salt, count, length, sbox, TSecureBytes(out.span())});
    }
};

namespace {
// Each thread has its own store, so a scope on one thread never serves keys to another.
thread_local TDerivedKeyScope::Store* activeKeyStore = nullptr;
} // namespace

TDerivedKeyScope::TDerivedKeyScope()
{
    // Only the first scope on a thread creates and owns the store; nested scopes share it and
    // leave it in place when they end.
    if (activeKeyStore == nullptr) {
        activeKeyStore = new Store;
        fowner = true;
    }
}

TDerivedKeyScope::~TDerivedKeyScope()
{
    if (!fowner) return;
    delete activeKeyStore;  // the entries' secure vectors wipe the kept keys and passwords
    activeKeyStore = nullptr;
}

// Zero when no scope is active on this thread.
int TDerivedKeyScope::derived() const { return activeKeyStore != nullptr ? activeKeyStore->derived : 0; }
int TDerivedKeyScope::reused() const { return activeKeyStore != nullptr ? activeKeyStore->reused : 0; }

// ---------------------------------------------------------------------------------------------
// Pbkdfua
// ---------------------------------------------------------------------------------------------

Pbkdfua::Pbkdfua() : salt(getRandomBytes(32)), _md(std::make_unique<Tgosthash>()) {}

Pbkdfua::Pbkdfua(int count, std::span<const uint8_t> s, int keyLength)
    : dklen(keyLength), counter(count), salt(s.begin(), s.end()), _md(std::make_unique<Tgosthash>())
{
}

Pbkdfua::Pbkdfua(std::span<const uint8_t> data, std::size_t position) : _md(std::make_unique<Tgosthash>())
{
    DerHeader outerH, oidH, paramH, saltH, countH;
    std::span<const uint8_t> outer, oid, params, saltContent, countContent;
    // Expects SEQUENCE { OID, SEQUENCE { OCTET STRING salt, INTEGER count [, INTEGER keyLength]
    // ... } }; each failed step throws the malformed exception.
    if (!elementAt(data, position, dertag::Sequence, outerH, outer)) throw pkcs8exception();
    if (!elementAt(outer, 0, dertag::ObjectIdentifier, oidH, oid)) throw pkcs8exception();
    if (!elementAt(outer, elementSize(oidH, oid), dertag::Sequence, paramH, params)) throw pkcs8exception();
    if (!elementAt(params, 0, dertag::OctetString, saltH, saltContent)) throw pkcs8exception();
    std::size_t pos = elementSize(saltH, saltContent);
    int32_t value = 0;
    if (!elementAt(params, pos, dertag::Integer, countH, countContent)) throw pkcs8exception();
    // A count too large for 32 bits is above the limit too, not malformed.
    if (integerAboveInt32(countContent)) throw pkcs8exception(pkcs8exception::iterationLimit);
    // decodeInteger reads the same element at pos; a count below 1 is malformed.
    if (decodeInteger(params, pos, value) != derresult::Ok || value < 1) throw pkcs8exception();
    // Above the limit it throws a distinct exception, which decryptEncryptedPrivateKeyInfo passes
    // on instead of reporting Malformed.
    if (value > maxIterationCount) throw pkcs8exception(pkcs8exception::iterationLimit);
    counter = value;
    pos += elementSize(countH, countContent);
    DerHeader keyH;
    std::span<const uint8_t> keyContent;
    // The key length is read only when the next element is tagged INTEGER.
    if (pos < params.size() && params[pos] == dertag::Integer) {
        if (!elementAt(params, pos, dertag::Integer, keyH, keyContent)) throw pkcs8exception();
        if (integerAboveInt32(keyContent)) throw pkcs8exception(pkcs8exception::keyLengthLimit);
        if (decodeInteger(params, pos, value) != derresult::Ok || value < 1) throw pkcs8exception();
        if (value > maxDerivedKeyLength) throw pkcs8exception(pkcs8exception::keyLengthLimit);
        dklen = value;
        pbes2used = false;
    } else {
        // Without a key length the length is 32 and pbes2used is set, so encode leaves the length
        // out again.
        dklen = 32;
        pbes2used = true;
    }
    blen = 32;
    salt.assign(saltContent.begin(), saltContent.end());
    // The whole element length, which lets the caller find the encryption scheme that follows it.
    fencodedlength = static_cast<int>(elementSize(outerH, outer));
}

Pbkdfua::Pbkdfua(const Pbkdfua& other)
    : dklen(other.dklen), counter(other.counter), blen(other.blen), salt(other.salt),
      _md(other.fhashsbox.empty() ? std::make_unique<Tgosthash>() : std::make_unique<Tgosthash>(other.fhashsbox)),
      fhashsbox(other.fhashsbox), pbes2used(other.pbes2used), fencodedlength(other.fencodedlength)
{
}

Pbkdfua& Pbkdfua::operator=(const Pbkdfua& other)
{
    if (this == &other) return *this;
    // The old salt is wiped before it is overwritten.
    secureWipe(salt);
    dklen = other.dklen;
    counter = other.counter;
    blen = other.blen;
    salt = other.salt;
    // The hash object is rebuilt only when the S-box differs.
    if (fhashsbox != other.fhashsbox) setHashSbox(other.fhashsbox);
    pbes2used = other.pbes2used;
    fencodedlength = other.fencodedlength;
    return *this;
}

Pbkdfua::~Pbkdfua()
{
    secureWipe(salt);
}

void Pbkdfua::setHashSbox(std::span<const uint8_t> sbox)
{
    // An empty S-box selects the default hash; fhashsbox records the table so that copies and
    // key-store lookups can tell them apart.
    if (sbox.empty()) {
        _md = std::make_unique<Tgosthash>();
        fhashsbox.clear();
    } else {
        _md = std::make_unique<Tgosthash>(sbox);
        fhashsbox.assign(sbox.begin(), sbox.end());
    }
}

namespace {

// The hash states after the key blocks K xor ipad and K xor opad of one HMAC key: every HMAC
// under that key resumes from them instead of hashing the key block again.
struct HmacKeyStates {
    TgosthashState inner;
    TgosthashState outer;
    HmacKeyStates() = default;
    HmacKeyStates(const HmacKeyStates&) = delete;
    HmacKeyStates& operator=(const HmacKeyStates&) = delete;
    ~HmacKeyStates()
    {
        inner.wipe();
        outer.wipe();
    }
};

void prepareHmacKey(Tgosthash& md, std::span<const uint8_t> key, HmacKeyStates& states)
{
    std::array<uint8_t, kBlock> k{};
    std::array<uint8_t, kBlock> pad{};
    md.reset();
    // A key longer than 32 octets is hashed down to 32; a shorter one is zero-padded, as in HMAC.
    if (key.size() > kBlock) {
        md.update(key);
        md.doFinal(k);
    } else {
        std::copy(key.begin(), key.end(), k.begin());
    }
    for (std::size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<uint8_t>(k[i] ^ 0x36);
    md.update(pad);
    // The pad block is processed before saving, so the saved state resumes straight after one full
    // block.
    md.flushBlocks();
    md.saveState(states.inner);
    md.reset();
    for (std::size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<uint8_t>(k[i] ^ 0x5C);
    md.update(pad);
    md.flushBlocks();
    md.saveState(states.outer);
    // md is left reset after the states are saved.
    md.reset();
    secureWipe(k.data(), k.size());
    secureWipe(pad.data(), pad.size());
}

// H((K xor opad) || H((K xor ipad) || data)) from the prepared states; out may alias data.
void hmacFromStates(Tgosthash& md, const HmacKeyStates& states, const uint8_t* data, std::size_t len,
                    std::span<uint8_t, kBlock> out)
{
    std::array<uint8_t, kBlock> inner;
    md.restoreState(states.inner);
    // data is fully consumed in the inner pass before out is written, which is why out may alias
    // data.
    md.update(data, len);
    md.doFinal(inner);
    md.restoreState(states.outer);
    md.update(inner.data(), inner.size());
    md.doFinal(out);
    secureWipe(inner.data(), inner.size());
}

} // namespace

void Pbkdfua::hmac_gost(std::span<const uint8_t> key, std::span<const uint8_t> data, std::vector<uint8_t>& out)
{
    // Key states are prepared afresh for this single HMAC; only computeKeyData reuses them across
    // many calls.
    HmacKeyStates states;
    prepareHmacKey(*_md, key, states);
    std::array<uint8_t, kBlock> mac{};
    hmacFromStates(*_md, states, data.data(), data.size(), mac);
    out.resize(kBlock);
    std::copy(mac.begin(), mac.end(), out.begin());
    secureWipe(mac.data(), mac.size());
}

void Pbkdfua::derivekeydata(std::u16string_view password, std::vector<uint8_t>& out)
{
    TSecureBytes key;
    derivekeydata(password, key);
    // Every wrapper derives into secure bytes first, then wipes out before copying the key in.
    secureWipe(out);
    out.assign(key.begin(), key.end());
}

void Pbkdfua::derivekeydata(std::u16string_view password, TSecureBytes& out)
{
    derivekeydata(passwordLowBytes(password), out);
}

void Pbkdfua::derivekeydata(std::span<const uint8_t> passwordBytes, std::vector<uint8_t>& out)
{
    TSecureBytes key;
    derivekeydata(passwordBytes, key);
    secureWipe(out);
    out.assign(key.begin(), key.end());
}

void Pbkdfua::derivekeydata(std::span<const uint8_t> passwordBytes, TSecureBytes& out)
{
    // With a scope active, equal parameters return the kept key and computeKeyData runs only on a
    // miss.
    if (activeKeyStore != nullptr) {
        activeKeyStore->lookup(TDerivedKeyScope::Store::Kind::pbkdf2, passwordBytes, salt, counter, dklen, fhashsbox,
                               out, [&](TSecureBytes& key) { computeKeyData(passwordBytes, key); });
        return;
    }
    computeKeyData(passwordBytes, out);
}

void Pbkdfua::computeKeyData(std::span<const uint8_t> passwordBytes, TSecureBytes& out)
{
    // A negative or zero dklen gives an empty key and no work.
    out.assign(static_cast<std::size_t>(std::max(dklen, 0)), 0);
    if (out.empty()) return;
    HmacKeyStates states;
    prepareHmacKey(*_md, passwordBytes, states);
    // The message of the first round is salt || INT(i), with i as a 32-bit big-endian block index.
    std::vector<uint8_t> block(salt.size() + 4);
    std::copy(salt.begin(), salt.end(), block.begin());
    std::array<uint8_t, kBlock> u{};
    std::array<uint8_t, kBlock> t{};
    std::size_t done = 0;
    // PBKDF2 blocks T_i = U1 xor ... xor U_c; e.g. dklen 40 takes all 32 octets of block 1 and 8
    // of block 2.
    for (uint32_t i = 1; done < out.size(); ++i) {
        block[salt.size() + 0] = static_cast<uint8_t>(i >> 24);
        block[salt.size() + 1] = static_cast<uint8_t>(i >> 16);
        block[salt.size() + 2] = static_cast<uint8_t>(i >> 8);
        block[salt.size() + 3] = static_cast<uint8_t>(i);
        hmacFromStates(*_md, states, block.data(), block.size(), u);
        t = u;
        // With count 1 the loop is skipped and T is U1 alone.
        for (int j = 2; j <= counter; ++j) {
            // u is hashed in place; hmacFromStates allows this aliasing.
            hmacFromStates(*_md, states, u.data(), u.size(), u);
            for (std::size_t x = 0; x < kBlock; ++x) t[x] ^= u[x];
        }
        const std::size_t take = std::min(kBlock, out.size() - done);
        std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take), out.begin() + static_cast<std::ptrdiff_t>(done));
        done += take;
    }
    secureWipe(u.data(), u.size());
    secureWipe(t.data(), t.size());
}

void Pbkdfua::derivemackey(std::span<const uint8_t> passwordBytes, std::vector<uint8_t>& out)
{
    TSecureBytes key;
    derivemackey(passwordBytes, key);
    secureWipe(out);
    out.assign(key.begin(), key.end());
}

void Pbkdfua::derivemackey(std::span<const uint8_t> passwordBytes, TSecureBytes& out)
{
    if (activeKeyStore != nullptr) {
        // The MAC key is stored under its own kind with a fixed length of 32, whatever dklen is.
        activeKeyStore->lookup(TDerivedKeyScope::Store::Kind::macKey, passwordBytes, salt, counter, static_cast<int>(kBlock), fhashsbox,
                               out, [&](TSecureBytes& key) { computeMacKey(passwordBytes, key); });
        return;
    }
    computeMacKey(passwordBytes, out);
}

void Pbkdfua::computeMacKey(std::span<const uint8_t> passwordBytes, TSecureBytes& out)
{
    // D || S || P, each a whole number of 32-byte blocks.
    const std::size_t slen = salt.empty() ? 0 : kBlock;
    // The password part is rounded up to whole blocks and filled by repeating the password, e.g. 5
    // octets give 32 (6.4 repeats); an empty password gives no part, so the modulo below never
    // runs with zero.
    const std::size_t plen = kBlock * ((passwordBytes.size() + kBlock - 1) / kBlock);
    // All of D keeps the fill value; S takes the salt repeated or cut to 32 octets when a salt
    // exists.
    std::vector<uint8_t> input(kBlock + slen + plen, 3);
    for (std::size_t i = 0; i < slen; ++i) input[kBlock + i] = salt[i % salt.size()];
    for (std::size_t i = 0; i < plen; ++i) input[kBlock + slen + i] = passwordBytes[i % passwordBytes.size()];
    std::array<uint8_t, kBlock> a{};
    Tgosthash& md = *_md;
    md.reset();
    md.update(input.data(), input.size());
    md.doFinal(a);
    // Each further round hashes the 32 bytes of the previous one in place.
    for (int i = 1; i < counter; ++i) {
        md.update(a.data(), a.size());
        md.doFinal(a);
    }
    out.assign(a.begin(), a.end());
    secureWipe(a.data(), a.size());
    secureWipe(input);
}

int Pbkdfua::encode(std::vector<uint8_t>& buffer, std::size_t position) const
{
    std::vector<uint8_t> params;
    // Encoded as salt, count, the key length only when it was present on reading, then the PRF
    // identifier with NULL parameters.
    appendElement(params, dertag::OctetString, salt);
    int written = 0;
    encodeInteger(counter, params, params.size(), written);
    if (!pbes2used) encodeInteger(dklen, params, params.size(), written);
    std::vector<uint8_t> prf;
    appendOid(prf, OID_HMAC_GOST34311);
    // A DER NULL: the tag followed by a zero length.
    prf.push_back(dertag::Null);
    prf.push_back(0);
    appendElement(params, dertag::Sequence, prf);

    std::vector<uint8_t> body;
    appendOid(body, OID_PBKDF2);
    appendElement(body, dertag::Sequence, params);
    // The element is wrapped as SEQUENCE { OID_PBKDF2, params } and written at position.
    return placeAt(buffer, position, derElement(dertag::Sequence, body));
}

int Pbkdfua::getSalt(std::vector<uint8_t>& out) const
{
    out = salt;
    return static_cast<int>(out.size());
}

// ---------------------------------------------------------------------------------------------
// TContentEncryptionAlgID
// ---------------------------------------------------------------------------------------------

TContentEncryptionAlgID::TContentEncryptionAlgID(const std::u16string& oid, std::span<const uint8_t> table,
                                                 std::span<const uint8_t> iv)
    : fceaod(oid), fiv(iv.begin(), iv.end()), fsbox(table.begin(), table.end())
{
}

// Uses the built-in S-box as the table.
TContentEncryptionAlgID::TContentEncryptionAlgID(const std::u16string& oid, std::span<const uint8_t> iv)
    : TContentEncryptionAlgID(oid, defaultTable(), iv)
{
}

TContentEncryptionAlgID::TContentEncryptionAlgID(std::span<const uint8_t> data, std::size_t position)
{
    DerHeader outerH, oidH;
    std::span<const uint8_t> outer, oidContent;
    // Expects SEQUENCE { OID [, SEQUENCE] { OCTET STRING iv [, OCTET STRING table] } }; the inner
    // SEQUENCE around the parameters is optional.
    if (!elementAt(data, position, dertag::Sequence, outerH, outer)) throw pkcs8exception();
    if (!elementAt(outer, 0, dertag::ObjectIdentifier, oidH, oidContent) || decodeOID(outer, 0, fceaod) != derresult::Ok)
        throw pkcs8exception();
    std::size_t pos = elementSize(oidH, oidContent);
    std::span<const uint8_t> area = outer;
    if (pos < outer.size() && outer[pos] == dertag::Sequence) {
        DerHeader seqH;
        if (!elementAt(outer, pos, dertag::Sequence, seqH, area)) throw pkcs8exception();
        pos = 0;
    }
    // With no parameters, the IV and the table stay empty; the decryptor then uses the default
    // table.
    if (pos < area.size()) {
        DerHeader ivH;
        std::span<const uint8_t> iv;
        if (!elementAt(area, pos, dertag::OctetString, ivH, iv)) throw pkcs8exception();
        fiv.assign(iv.begin(), iv.end());
        pos += elementSize(ivH, iv);
        if (pos < area.size()) {
            DerHeader tableH;
            std::span<const uint8_t> table;
            // A table must be exactly 64 octets, or the identifier is malformed.
            if (!elementAt(area, pos, dertag::OctetString, tableH, table) || table.size() != 64)
                throw pkcs8exception();
            fsbox.assign(table.begin(), table.end());
        }
    }
    fencodedlength = static_cast<int>(elementSize(outerH, outer));
}

TContentEncryptionAlgID::~TContentEncryptionAlgID() = default;

int TContentEncryptionAlgID::encode(std::vector<uint8_t>& buffer, std::size_t position)
{
    std::vector<uint8_t> body;
    appendOid(body, fceaod);
    // With an IV, the IV and the optional table go into a SEQUENCE; without one, the table is
    // written bare after the OID.
    if (!fiv.empty()) {
        std::vector<uint8_t> params;
        appendElement(params, dertag::OctetString, fiv);
        if (!fsbox.empty()) appendElement(params, dertag::OctetString, fsbox);
        appendElement(body, dertag::Sequence, params);
    } else if (!fsbox.empty()) {
        appendElement(body, dertag::OctetString, fsbox);
    }
    // The written length is kept as the encoded length.
    fencodedlength = placeAt(buffer, position, derElement(dertag::Sequence, body));
    return fencodedlength;
}

int TContentEncryptionAlgID::getIV(std::vector<uint8_t>& out) const
{
    out = fiv;
    return static_cast<int>(out.size());
}

int TContentEncryptionAlgID::getSbox(std::vector<uint8_t>& out) const
{
    out = fsbox;
    return static_cast<int>(out.size());
}

// ---------------------------------------------------------------------------------------------
// DSTU 4145 key forms
// ---------------------------------------------------------------------------------------------

namespace {

struct DstuKeyParts {
    std::vector<uint8_t> algorithm;   // AlgorithmIdentifier element
    std::vector<uint8_t> key;         // privateKey OCTET STRING content (secret)
    std::u16string oid;
    // curve and table are views into algorithm, valid only while algorithm is unchanged.
    std::span<const uint8_t> curve;   // curve element inside `algorithm`
    std::span<const uint8_t> table;   // S-box OCTET STRING content, or empty
    bool hasTable = false;
    ~DstuKeyParts() { secureWipe(key); }
};

// Splits a PrivateKeyInfo; false when it is not one.
bool splitKey(std::span<const uint8_t> pki, DstuKeyParts& parts)
{
    // Cheap reject before the full parse.
    if (pki.empty() || pki[0] != dertag::Sequence) return false;
    if (parsePrivateKeyInfo(pki, parts.algorithm, parts.key) != 0) return false;
    std::span<const uint8_t> alg(parts.algorithm);
    DerHeader h, oidH;
    std::span<const uint8_t> body, oid;
    if (!elementAt(alg, 0, dertag::Sequence, h, body)) return false;
    if (!elementAt(body, 0, dertag::ObjectIdentifier, oidH, oid) || decodeOID(body, 0, parts.oid) != derresult::Ok) return false;
    return true;
}

// Curve element and optional table of a DSTU AlgorithmIdentifier; false when the parameters are not
// SEQUENCE { curve, [OCTET STRING of 64 octets] }.
bool splitParameters(DstuKeyParts& parts)
{
    std::span<const uint8_t> alg(parts.algorithm);
    DerHeader h, oidH, paramH, curveH;
    std::span<const uint8_t> body, oid, params, curveContent;
    if (!elementAt(alg, 0, dertag::Sequence, h, body)) return false;
    if (!elementAt(body, 0, dertag::ObjectIdentifier, oidH, oid)) return false;
    const std::size_t pos = elementSize(oidH, oid);
    if (!elementAt(body, pos, dertag::Sequence, paramH, params)) return false;
    // The curve may be a named OID or an explicit SEQUENCE, so any tag is accepted.
    if (!elementAt(params, 0, -1, curveH, curveContent)) return false;
    const std::size_t curveLen = elementSize(curveH, curveContent);
    parts.curve = params.subspan(0, curveLen);
    // Anything after the curve must be a single 64-octet table.
    if (curveLen < params.size()) {
        DerHeader tableH;
        std::span<const uint8_t> table;
        if (!elementAt(params, curveLen, dertag::OctetString, tableH, table) || table.size() != 64) return false;
        parts.table = table;
        parts.hasTable = true;
    }
    return true;
}

// Converts the curve element: a named polynomial-basis curve keeps its OID, an explicit curve is
// re-encoded in the other byte order.
bool convertCurve(const DstuKeyParts& parts, bool toLittleEndian, std::vector<uint8_t>& out)
{
    if (parts.curve.empty()) return false;
    if (parts.curve[0] == dertag::Sequence) {
        // An explicit description that getCurveIndex maps to a known curve is not converted, and
        // the call fails.
        if (getCurveIndex(parts.algorithm) >= 0) return false;
        // Only polynomial-basis curves are converted; a normal-basis description is not decoded.
        DerHeader h;
        std::span<const uint8_t> body;
        Tfield field;
        if (!elementAt(parts.curve, 0, dertag::Sequence, h, body) || decodeBinaryField(body, 0, field) != 0 ||
            field.Fk <= 0)
            return false;
        TECurvebin ec;
        // Converting to little-endian reads the big-endian form and writes the LE one, and the
        // other way round.
        const int rc = toLittleEndian ? decodeCurveParams(parts.curve, 0, ec) : decodeCurveParamsLE(parts.curve, 0, ec);
        if (rc != 0) return false;
        out = toLittleEndian ? encodeCurveParamsLE(ec) : encodeCurveParams(ec);
        return !out.empty();
    }
    if (parts.curve[0] != dertag::ObjectIdentifier) return false;
    const int code = getCurveIndex(parts.algorithm);
    std::u16string named;
    // A named curve must be one whose OID matches dstuCurveOid of its index; the OID is then
    // written out unchanged.
    if (code < 0 || code > 10 || decodeOID(parts.curve, 0, named) != derresult::Ok || named != dstuCurveOid(code)) return false;
    out.clear();
    appendOid(out, named);
    return true;
}

std::vector<uint8_t> buildAlgorithm(std::u16string_view oid, const std::vector<uint8_t>& curve, const DstuKeyParts& parts)
{
    std::vector<uint8_t> params(curve);
    // The table is carried over unchanged.
    if (parts.hasTable) appendElement(params, dertag::OctetString, parts.table);
    std::vector<uint8_t> body;
    appendOid(body, oid);
    appendElement(body, dertag::Sequence, params);
    return derElement(dertag::Sequence, body);
}

int copyUnchanged(std::span<const uint8_t> in, std::vector<uint8_t>& out)
{
    // out is wiped before it is replaced.
    secureWipe(out);
    out.assign(in.begin(), in.end());
    return 0;
}

} // namespace

int dstuKeyToStoredForm(std::span<const uint8_t> workingForm, std::vector<uint8_t>& out)
{
    DstuKeyParts parts;
    // Input that is not a PrivateKeyInfo, or has another OID, is copied and counted as success;
    // only a failed conversion returns -1.
    if (!splitKey(workingForm, parts) || parts.oid != OID_DSTU4145_BE) return copyUnchanged(workingForm, out);
    std::vector<uint8_t> curve;
    if (!splitParameters(parts) || !convertCurve(parts, true, curve)) return -1;

    DerHeader intH;
    std::span<const uint8_t> value;
    if (!elementAt(parts.key, 0, dertag::Integer, intH, value)) return -1;
    // The sign octet is dropped, then the octets are reversed: e.g. INTEGER 00 80 01 is stored as
    // 01 80.
    if (!value.empty() && value[0] == 0) value = value.subspan(1);
    TSecureBytes keyBytes(value.rbegin(), value.rend());

    const std::vector<uint8_t> alg = buildAlgorithm(OID_DSTU4145_LE, curve, parts);
    secureWipe(out);
    out = buildPrivateKeyInfo(alg, keyBytes.bytes());
    return 0;
}

int dstuKeyToWorkingForm(std::span<const uint8_t> storedForm, std::vector<uint8_t>& out)
{
    DstuKeyParts parts;
    if (!splitKey(storedForm, parts) || parts.oid != OID_DSTU4145_LE) return copyUnchanged(storedForm, out);
    std::vector<uint8_t> curve;
    if (!splitParameters(parts) || !convertCurve(parts, false, curve)) return -1;

    // Most significant first as a DER INTEGER: zero octets of padding dropped, one zero octet in
    // front when the top bit is set.
    TSecureBytes value(parts.key.rbegin(), parts.key.rend());
    auto& v = value.bytes();
    const auto firstNonZero = std::find_if(v.begin(), v.end(), [](uint8_t b) { return b != 0; });
    v.erase(v.begin(), firstNonZero);
    // E.g. stored 01 80 reverses to 80 01 and becomes 00 80 01; a zero key becomes the single
    // octet 00.
    if (v.empty() || (v[0] & 0x80) != 0) v.insert(v.begin(), 0);
    TSecureBytes integer(derElement(dertag::Integer, value.bytes()));

    const std::vector<uint8_t> alg = buildAlgorithm(OID_DSTU4145_BE, curve, parts);
    secureWipe(out);
    out = buildPrivateKeyInfo(alg, integer.bytes());
    return 0;
}

// ---------------------------------------------------------------------------------------------
// EncryptedPrivateKeyInfo
// ---------------------------------------------------------------------------------------------

int decryptEncryptedPrivateKeyInfo(std::u16string_view password, std::span<const uint8_t> encrypted,
                                   TSecureBytes& plain, std::unique_ptr<Pbkdfua>& kdf, std::vector<uint8_t>& table)
{
    DerHeader outerH, algH, oidH, paramsH, dataH;
    std::span<const uint8_t> outer, alg, oid, params, ciphertext;
    // Expects SEQUENCE { SEQUENCE { OID, SEQUENCE params }, OCTET STRING ciphertext }.
    if (!elementAt(encrypted, 0, dertag::Sequence, outerH, outer)) return pkcs8result::Malformed;
    if (!elementAt(outer, 0, dertag::Sequence, algH, alg)) return pkcs8result::Malformed;
    if (!elementAt(alg, 0, dertag::ObjectIdentifier, oidH, oid)) return pkcs8result::Malformed;
    if (!elementAt(alg, elementSize(oidH, oid), dertag::Sequence, paramsH, params)) return pkcs8result::Malformed;
    if (!elementAt(outer, elementSize(algH, alg), dertag::OctetString, dataH, ciphertext))
        return pkcs8result::Malformed;

    std::unique_ptr<Pbkdfua> readKdf;
    std::unique_ptr<TContentEncryptionAlgID> scheme;
    try {
        // The KDF element opens params and the cipher identifier follows at its encoded length.
        readKdf = std::make_unique<Pbkdfua>(params, 0);
        scheme = std::make_unique<TContentEncryptionAlgID>(params, static_cast<std::size_t>(readKdf->encodedlength()));
    } catch (const pkcs8exception& e) {
        // Limit exceptions are rethrown, so callers can tell a too costly key from a malformed
        // one.
        if (e.workLimit()) throw;
        return pkcs8result::Malformed;
    }
    std::vector<uint8_t> iv, readTable;
    scheme->getIV(iv);
    scheme->getSbox(readTable);
    // Only an 8-octet IV and a 32-octet derived key are accepted.
    if (iv.size() != 8 || readKdf->keylength() != 32) return pkcs8result::Malformed;

    TSecureBytes key;
    readKdf->derivekeydata(password, key);
    {
        // The cipher lives only in this block, so it is destroyed before the outputs are set.
        TgostcipherCFB cipher(key, 1, iv, readTable.empty() ? defaultTable() : std::span<const uint8_t>(readTable));
        cipher.update(ciphertext);
        // Ok says only that the structure parsed; the decrypted octets are not checked here.
        plain = cipher.DoFinal();
    }
    // kdf and table are set only on success; every early return leaves them untouched.
    kdf = std::move(readKdf);
    secureWipe(table);
    table = std::move(readTable);
    return pkcs8result::Ok;
}

bool isEncryptedPrivateKeyInfo(std::span<const uint8_t> data)
{
    DerHeader h;
    if (data.empty() || data[0] != dertag::Sequence) return false;
    if (readHeader(data, 0, h) == derresult::HeaderMalformed || h.contentLength < 0) return false;
    const auto pos = static_cast<std::size_t>(h.headerLength);
    // In PKCS#8, an EncryptedPrivateKeyInfo opens with the algorithm SEQUENCE, while a
    // PrivateKeyInfo opens with an INTEGER version.
    return pos < data.size() && data[pos] == dertag::Sequence;
}
