#pragma once
// The page's entries into the core (built as WebAssembly): the conversion over files held in memory
// and what a chosen file holds, for the list shown before converting. The JavaScript binding in
// zebweb.cpp only moves bytes and texts between these and the page's worker.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/securewipe.h"

// Password text from the UTF-8 bytes the page encodes it to. Every buffer it passes through is wiped;
// false (password left empty) when the bytes are not strict UTF-8.
bool passwordFromUtf8(std::span<const uint8_t> utf8, TSecurePassword& password);

// One certificate of a chosen file, as the list shows it.
struct TWebCertificate {
    bool ca = false;          // a certificate of a certification centre; otherwise an owner's certificate
    bool selfIssued = false;  // subject and issuer equal (a root certificate)
    std::u16string subject;   // the subject's common name, or the whole name when it has none
    std::u16string validUntil;  // dd.mm.yyyy, local time
    bool current = false;     // the current time lies in the validity period
};

// What a chosen file holds.
enum class TWebFileKind {
    certificates,   // a certificate candidate that holds the certificates listed (one: a certificate file)
    undecodable,    // a certificate candidate whose bytes are none of the accepted forms, or a certificate in it
                    // does not decode
    notCandidate,   // a name the conversion does not look at as a certificate (the key file is told by the page)
};

struct TWebFileDescription {
    TWebFileKind kind = TWebFileKind::notCandidate;
    bool bundle = false;  // a ".p7b"/".p7c" file (CMS signed data)
    std::vector<TWebCertificate> certificates;
};

// Describes a file by its name (no folder part) and bytes, as the conversion's certificate search
// would read it.
TWebFileDescription describeWebFile(const std::string& name, std::span<const uint8_t> bytes);
