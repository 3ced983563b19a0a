#pragma once
// Certificate files as users have them: a DER certificate, PEM text with CERTIFICATE blocks, or a
// CMS signed-data bundle (DER or PEM "PKCS7"). Every reader here answers with the certificates'
// exact DER elements, in the order the file holds them; nothing here decodes a certificate's fields.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

// The most a certificate file may hold. A bundle of 500 authority certificates of about 1.5 KB each
// is some 750 KB in DER and about 1 MB as PEM text; 4 MiB leaves room for that and for long
// descriptive text around PEM blocks. A larger file is not read further and counts as a file that
// does not decode.
inline constexpr std::size_t maxCertificateFileSize = std::size_t{4} << 20;

// What a candidate's extension says it holds.
enum class TCertificateFileKind {
    certificate,  // ".cer", ".crt", ".pem": one DER certificate, or PEM CERTIFICATE blocks
    bundle,       // ".p7b", ".p7c": CMS signed data, DER or PEM PKCS7 blocks
    any           // unknown: whichever of the forms the bytes are in
};

using TCertificateElements = std::vector<std::vector<uint8_t>>;

// Reads at most maxCertificateFileSize bytes of the file; nullopt when the file is larger.
// zebfileexception when it cannot be opened or read, with the message fileUnreadable of the message
// table, the file and the reason (fileErrorReason).
std::optional<std::vector<uint8_t>> readCertificateFile(const std::filesystem::path& path);

// Length of the certificate element at data[0]: a definite-length SEQUENCE that fits in the data
// and whose content is exactly three elements (tbsCertificate SEQUENCE, signatureAlgorithm
// SEQUENCE, signatureValue BIT STRING, also in the constructed form of BER, which isDerCertificate
// then refuses). 0 when the bytes do not start that way.
std::size_t certificateElementLength(std::span<const uint8_t> data);

// Results of decodePemBlocks and signedDataCertificates.
namespace certfileresult {
inline constexpr int Ok = 0;
inline constexpr int Malformed = -1;
} // namespace certfileresult

// The blocks of PEM `text` labelled `label`, each Base64-decoded, in order. Text outside blocks and
// blocks with other labels are ignored. Inside a block only Base64 characters, line breaks, spaces
// and tabs may stand; padding only at its end, with unused bits zero. The decoded bytes together
// stay within maxCertificateFileSize.
// certfileresult::Ok (blocks may be empty), or certfileresult::Malformed when a block with this
// label is malformed or has no END line.
int decodePemBlocks(std::span<const uint8_t> text, std::string_view label, TCertificateElements& blocks);

// The certificates of a DER CMS signed-data content info at data[0] (definite lengths), each its
// exact element; CRLs and signer infos are stepped over unread. Bytes after the content info are
// ignored, as they are after a certificate. certfileresult::Ok (possibly no certificates), or
// certfileresult::Malformed: not such a structure, or an entry of the certificate set that is not a
// certificate element.
int signedDataCertificates(std::span<const uint8_t> data, TCertificateElements& certificates);

// The certificate elements that the bytes of a file of `kind` hold. False when the bytes are none
// of the accepted forms (including PEM text without a single block of the expected label) or a
// certificate in them is not in DER. A PEM block or DER file holding a certificate followed by other
// bytes gives the certificate's own element.
bool certificatesInFile(std::span<const uint8_t> bytes, TCertificateFileKind kind, TCertificateElements& certificates);

// What the bytes of a file hold, for a front end that says so.
enum class TCertificateFileContent {
    certificates,  // certificates in DER, in one of the accepted forms (possibly none, in a bundle)
    damaged,       // one of the forms, but a certificate in it is not in DER (see isDerCertificate)
    other          // none of the forms
};
// Like certificatesInFile, telling damaged certificates from bytes in none of the forms. The elements
// are filled for certificates only.
TCertificateFileContent certificateFileContent(std::span<const uint8_t> bytes, TCertificateFileKind kind,
                                               TCertificateElements& certificates);

// Why a file could not be read, in words for the user, from the errno of the failed call.
std::u16string fileErrorReason(int error);

// The kind of file a name denotes by its extension (text from the last "."; case-sensitive):
// nullopt for a name that is not a certificate candidate.
std::optional<TCertificateFileKind> certificateFileKind(const std::filesystem::path& name);

// Folder listing order: names compared without regard to letter case (Latin, Latin-1 and
// Cyrillic letters), names that differ only in case byte-wise.
bool candidateNameLess(const std::filesystem::path& a, const std::filesystem::path& b);
