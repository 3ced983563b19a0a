#pragma once
// What a key file and a certificate's public key hold, worked out for display without revealing a
// secret: the algorithm and curve of a key, the public key that belongs to a private key, and the
// certificate in a folder that the private key signs for. The front ends only print these.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TX509Certificate;

// Words for a curve: the named curve an AlgorithmIdentifier's parameters name (or "задана явно"),
// followed by " (m = degree)" when fieldDegree is positive.
std::u16string curveDescription(std::span<const uint8_t> algorithmIdentifier, int fieldDegree);

// The public key of a certificate.
struct TPublicKeyDescription {
    std::u16string oid;     // the key algorithm's OID
    std::u16string name;    // its display name
    std::u16string curve;   // for DSTU 4145 and EC keys (curveDescription without a degree), else empty
    std::vector<uint8_t> key;  // the subjectPublicKey content
};
TPublicKeyDescription describePublicKey(const TX509Certificate& certificate);

// A key file opened with a password.
struct TKeyFileDescription {
    int decoded = 0;           // result of DecodeKeyContainer (zebkey::)
    bool secondKey = false;    // a ZEB container that holds a second key
    bool secondKeyDamaged = false;  // ... that holds a second key which cannot be read
    // the first key, when its algorithm could be read
    bool keyRead = false;
    std::u16string algorithmOid, algorithmName, curve;
    std::vector<uint8_t> compressedPublicKey;  // the x-coordinate octets of the compressed public point, or empty
    std::string keyError;                      // why the first key could not be read (empty: it could)
    std::u16string matchingCertificate;        // file name of the certificate the key signs for, or empty
    std::u16string secondKeyCertificate;       // file name of the certificate holding the second key, or empty
};

// Decodes `bytes` as a key file (both passwords `password`), derives what the first key shows and
// looks for its certificate among the candidates of certificateFolder. Errors of the container
// reader propagate (zebexception); decoded < 0 leaves the rest empty.
TKeyFileDescription describeKeyFile(std::span<const uint8_t> bytes, std::u16string_view password,
                                    const std::filesystem::path& certificateFolder);
