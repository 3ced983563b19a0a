#pragma once
// Finding the key owner's certificate (proof of possession of the private key) with its issuing and
// root certificates, and checking the chain.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pubkey/ecbinarthv3.h"

class TInputFolder;
class TX509Certificate;

enum class TChainSearchOutcome { found, decodeError, noOwner, noIntermediate, noRoot };

struct TChainSlot {
    std::unique_ptr<TX509Certificate> certificate;
    std::vector<uint8_t> fileBytes;  // the certificate's DER element exactly as read (nothing before or after it)
    std::filesystem::path file;      // the name of its file (without the folder)
};

struct TCertificateChain {
    std::array<TChainSlot, 3> slots;  // owner, intermediate, root
    std::string ownerFileName;        // without folder
    std::filesystem::path failedFile; // the name of the candidate that did not decode (decodeError)
    std::vector<std::u16string> warnings;  // root store files passed over, a cap reached (whole texts)
};

// The search tries every candidate a slot's test accepts (renewed certificates share a key
// identifier; an owner's key may be in several certificates), each distinct DER element once. It
// tries no more than maxChainCandidates certificates that a slot's test accepts in one folder, checks
// the key's trial signature against no more than maxChainCandidates distinct public keys and checks no
// more than maxChainChecks complete chains; reaching any of these is said in the warnings.
inline constexpr std::size_t maxChainCandidates = 1000;
inline constexpr int maxChainChecks = 100;

inline constexpr int popMessageLength = 1024;  // the proof of possession signs 1024 zero bytes

// Candidate files of a folder on disk: extension exactly ".crt", ".cer", ".pem", ".p7b" or ".p7c",
// ordered by name without regard to letter case (names that differ only in case: byte-wise); see
// certificateCandidates(const TInputFolder&).
std::vector<std::filesystem::path> certificateCandidates(const std::filesystem::path& folder);

// Searches keyFolder (and, for the root, then each of rootStores in order); an owner is a candidate
// that the private key (a PrivateKeyInfo in the clear, see TContainerKeys) signs for. The key signs
// once, when the first candidate gets as far as the proof of possession. Of the chains the candidates
// make (owner, intermediate and root each in name order), the first that CheckCertificateChain finds
// sound is taken; when none is, the first owner's outcome and chain are the answer, so that a folder
// with one candidate per slot gives what it always gave. A root store file that does not decode is
// passed over with a warning; in the key folder it ends the search (decodeError).
// extensionexception, Dstu4145exception (a key that cannot be loaded) and file errors
// (zebfileexception: a candidate that cannot be read) propagate.
TChainSearchOutcome FindCertificateChain(const TInputFolder& keyFolder, std::span<const TInputFolder* const> rootStores,
                                         std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain);
// The same over folders on disk (missing root store folders are skipped).
TChainSearchOutcome FindCertificateChain(const std::filesystem::path& keyFolder,
                                         std::span<const std::filesystem::path> rootStoreFolders,
                                         std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain);
// The same with the key as an EncryptedPrivateKeyInfo under pkcs12Password.
TChainSearchOutcome FindCertificateChain(const std::filesystem::path& keyFolder,
                                         std::span<const std::filesystem::path> rootStoreFolders,
                                         const std::u16string& pkcs12Password, std::span<const uint8_t> keyBlob,
                                         TCertificateChain& chain);
inline TChainSearchOutcome FindCertificateChain(const std::filesystem::path& keyFolder,
                                                const std::filesystem::path& rootStoreFolder,
                                                const std::u16string& pkcs12Password,
                                                std::span<const uint8_t> keyBlob, TCertificateChain& chain)
{
    return FindCertificateChain(keyFolder, std::span<const std::filesystem::path>(&rootStoreFolder, 1),
                                pkcs12Password, keyBlob, chain);
}

// The outcome of the chain check (owner first, root last): sound, or the first fault met.
enum class TChainCheck {
    sound = 0,
    lastNotRoot = -1,            // the last certificate is not a root
    rootExpired = -2,            // the root is outside its validity period
    rootSignatureBad = -3,       // the root's self-signature does not verify
    keyIdentifierMismatch = -4,  // a certificate's authority key identifier is not its issuer's subject key identifier
    intermediateNotCa = -5,      // the certificate before the root is not a CA
    expired = -6,                // a certificate below the root is outside its validity period
    signatureBad = -7,           // a certificate below the root is not signed by the next one
};
TChainCheck CheckCertificateChain(const TX509Certificate* const* certificates, int count);

// Subject key identifier of `subject` equals the key-identifier part of the authority key identifier
// of `issued` (a missing extension on either side: no match).
bool keyIdentifiersMatch(const TX509Certificate& issued, const TX509Certificate& subject);

// The proof of possession: the private key (EncryptedPrivateKeyInfo under password) signs 1024 zero
// bytes (Dstu4145exception when it cannot be loaded) ...
std::vector<uint8_t> signZeros(const std::u16string& password, std::span<const uint8_t> keyBlob);
// ... or the key given as a PrivateKeyInfo in the clear (stored or working form) does ...
// ... and the certificate's public key accepts that signature (false for a key that is not DSTU).
bool verifiesZeros(const TX509Certificate& certificate, std::span<const uint8_t> signature);
// Both steps: does the private key sign for this certificate's key?
std::vector<uint8_t> signZeros(std::span<const uint8_t> privateKeyInfo);
bool provesPossession(const TX509Certificate& certificate, const std::u16string& password,
                      std::span<const uint8_t> keyBlob);

// The public key of a DSTU 4145 private key: Q = -d*P on the key's own curve.
struct TDstuPublicKey {
    TECurvebin curve;
    TECpointbin point;
};
// The public key of the private key (a PrivateKeyInfo in the clear, stored or working form). Throws
// Dstu4145exception when the key cannot be read or its parameters name no usable curve.
TDstuPublicKey dstuPublicKeyOf(std::span<const uint8_t> privateKeyInfo);
// The same for the key as an EncryptedPrivateKeyInfo under password (decrypted once); also
// Dstu4145exception when it does not decrypt.
TDstuPublicKey dstuPublicKeyOf(std::u16string_view password, std::span<const uint8_t> keyBlob);
// The certificate's public key is this point on this curve (false for a key that is not DSTU).
bool holdsPublicKey(const TX509Certificate& certificate, const TDstuPublicKey& key);

// The chain of the second key of a ZEB key container (the key-agreement key): slot 0 is the first
// candidate of keyFolder that is not a CA certificate and whose public key is the second key's
// (no trial signature, any key usage); intermediate and root are searched as for the owner. The
// outcome noOwner means that no such certificate is in the folder. privateKeyInfo is the second key
// in the clear (see TContainerKeys); ownerFileName names the second key's certificate file.
TChainSearchOutcome FindSecondKeyChain(const TInputFolder& keyFolder, std::span<const TInputFolder* const> rootStores,
                                       std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain);
// The same over folders on disk.
TChainSearchOutcome FindSecondKeyChain(const std::filesystem::path& keyFolder,
                                       std::span<const std::filesystem::path> rootStoreFolders,
                                       std::span<const uint8_t> privateKeyInfo, TCertificateChain& chain);
// The same with the key as an EncryptedPrivateKeyInfo under pkcs12Password.
TChainSearchOutcome FindSecondKeyChain(const std::filesystem::path& keyFolder,
                                       std::span<const std::filesystem::path> rootStoreFolders,
                                       std::u16string_view pkcs12Password, std::span<const uint8_t> keyBlob,
                                       TCertificateChain& chain);
inline TChainSearchOutcome FindSecondKeyChain(const std::filesystem::path& keyFolder,
                                              const std::filesystem::path& rootStoreFolder,
                                              std::u16string_view pkcs12Password,
                                              std::span<const uint8_t> keyBlob, TCertificateChain& chain)
{
    return FindSecondKeyChain(keyFolder, std::span<const std::filesystem::path>(&rootStoreFolder, 1), pkcs12Password,
                              keyBlob, chain);
}
