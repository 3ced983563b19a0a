#pragma once
// Reader of the ZEB key container ("key-6.dat") and of PKCS#12 key files: the private key(s) come out
// as PKCS#8 EncryptedPrivateKeyInfo under the PKCS#12 password.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/securewipe.h"

// Capacity of one key blob.
inline constexpr int keyBlobCapacity = 1024;

// Results of DecodeKeyContainer.
namespace zebkey {
constexpr int pfxInput = 1;          // a PKCS#12 container verified with zebPassword; key1 holds its key bag
constexpr int decoded = 0;           // a ZEB container was decoded
constexpr int notAContainer = -1;    // input, or the decrypted body, does not start with SEQUENCE (wrong password)
constexpr int pfxUnusable = -2;      // a PKCS#12 container without a key bag
constexpr int pfxWrongPassword = -3; // the PKCS#12 integrity check failed with zebPassword
constexpr int truncated = -4;        // a length or position runs past the container or the decrypted body
constexpr int keyTooLarge = -5;      // an encrypted key would exceed the 1024-byte key blob
constexpr int encryptFailed = -6;    // the rebuilt key could not be encrypted
constexpr int pfxForeign = -7;       // a PKCS#12 file of another writer in a form not converted (pkcs12ForeignForm)
constexpr int workLimit = -8;        // the file asks for more key-derivation work than the limits allow
constexpr int keyDamaged = -9;       // the decrypted first key does not load as a DSTU 4145 key (damage or wrong password)
// Every failure is negative; pfxInput and decoded are the two successes.
constexpr bool failed(int result) { return result < 0; }
} // namespace zebkey

// The keys a container gives up.
struct TContainerKeys {
    TSecureBytes key1;         // EncryptedPrivateKeyInfo under the PKCS#12 password
    TSecureBytes key2;         // the second key likewise; empty when the container holds none
    TSecureBytes privateKey1;  // key1's PrivateKeyInfo in the clear, for signing without decrypting key1
                               // again; empty when it cannot be had (a PKCS#12 key bag that does not open)
    TSecureBytes privateKey2;  // key2's PrivateKeyInfo in the clear (as the container holds it), for
                               // finding its certificate without decrypting key2; empty with key2
    bool secondKeyDamaged = false;  // the container holds a second key that cannot be read (key2 empty)
};

// What keeps a PKCS#12 key file of another writer from being converted, in words for the user
// (zebmsg::pfxForeign* joined by "; "): a MAC over a hash other than GOST 34.311, no MAC, a MAC
// iteration count of 0, bags encrypted other than with PBES2 over GOST 28147-89, a key in the clear
// whose algorithm is not DSTU 4145. Read from the structure alone, before any password. Empty when
// none of these is found (also for bytes that are not PKCS#12).
std::u16string pkcs12ForeignForm(std::span<const uint8_t> pfx);

// DecodeKeyContainer for the front ends: the work limits of the PKCS#12 decoder (an iteration count
// or derived key length above what is derived) give zebkey::workLimit instead of an exception, so
// that a conversion and `show` say the same; a ZEB container's first key that does not load as a
// DSTU 4145 key gives zebkey::keyDamaged, a second one that does not load is dropped with
// secondKeyDamaged set.
int DecodeKeyFile(std::u16string_view zebPassword, std::u16string_view pkcs12Password,
                  std::span<const uint8_t> container, TContainerKeys& keys);

// The message for a failed DecodeKeyContainer result (zebmsg::keyDecodeFailed unless the result
// has a message of its own); `container` is the file that gave it.
std::u16string keyContainerFailureText(int result, std::span<const uint8_t> container);

// What a key file looks like before any password is tried, by its outer structure alone.
enum class TKeyFileForm { none, zebContainer, pkcs12 };
TKeyFileForm keyFileForm(std::span<const uint8_t> bytes);

// Reads a container (at most keyBlobCapacity bytes per encrypted key). Errors of the PKCS#12
// decoder (cmsexception) reach the caller.
int DecodeKeyContainer(std::u16string_view zebPassword, std::u16string_view pkcs12Password,
                       std::span<const uint8_t> container, TContainerKeys& keys);
// The same with the encrypted keys in plain vectors: key1/key2 are replaced by the keys; key2Length
// is 0 when the container holds no second key.
int DecodeKeyContainer(std::u16string_view zebPassword, std::u16string_view pkcs12Password,
                       std::span<const uint8_t> container, std::vector<uint8_t>& key1, int& key1Length,
                       std::vector<uint8_t>& key2, int& key2Length);

// Parses a decrypted container body (the plaintext D) into the first PrivateKeyInfo and, when its
// attributes element holds the second-key layout, the second one (pki2 left empty otherwise: an
// attributes element of another shape means no second key). Both are plain keys: the caller wipes
// them. Result zebkey::decoded, zebkey::notAContainer (D does not start with SEQUENCE) or
// zebkey::truncated (the first key runs past D).
int parseContainerBody(std::span<const uint8_t> body, std::vector<uint8_t>& pki1, std::vector<uint8_t>& pki2,
                       bool* secondKeyDamaged = nullptr);

// The container key: GOST 34.311-95 of the password bytes (low 8 bits of each UTF-16 unit), then
// 9999 times the hash of the previous 32 bytes.
std::vector<uint8_t> containerKey(std::u16string_view zebPassword);
