// Every typed extension read from a hostile extnValue: the first input byte selects the class,
// the rest is the value. Only extensionexception may come out. What was read displays, and the
// value it keeps reads again to the same value and the same display text.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "x509/X509extensionsv3.h"

namespace {

using Reader = std::function<std::unique_ptr<TX509basicExtension>(std::span<const uint8_t>)>;

// Wraps construction of T from a value (with 0 as the second argument) as a Reader, so every entry
// of the list has the same signature and returns the base class.
template <class T>
Reader reader()
{
    return [](std::span<const uint8_t> v) -> std::unique_ptr<TX509basicExtension> { return std::make_unique<T>(v, 0); };
}

// Built once, on the first call. An input's class is its first byte modulo the list's size, so
// reordering, adding or removing an entry makes saved corpus inputs select other classes.
const std::vector<Reader>& readers()
{
    static const std::vector<Reader> list = {
        reader<TX509subjectKeyIdentifier>(),
        reader<TX509authorityKeyIdentifier>(),
        reader<TX509basicConstraints>(),
        reader<TX509keyusage>(),
        reader<TX509certificatePolicies>(),
        reader<TX509PolicyMapping>(),
        reader<TX509SubjectAltName>(),
        reader<TX509IssuerAltName>(),
        reader<TX509SubjectDirectoryAttributes>(),
        reader<TX509NameConstraints>(),
        reader<TX509PolicyConstraints>(),
        [](std::span<const uint8_t> v) -> std::unique_ptr<TX509basicExtension> {
            // This constructor takes a third argument (true here), so reader<T> cannot build it.
            return std::make_unique<TX509Extendedkeyusage>(v, 0, true);
        },
        reader<TX509crlDistributionPoints>(),
        reader<TX509FreshestCRL>(),
        reader<TX509inhibitanypolicy>(),
        reader<TX509AuthorityInfoAccess>(),
        reader<TX509SubjectInfoAccess>(),
        reader<TX509qsStatements>(),
        reader<TX509BiometricInfo>(),
        reader<TX509reasoncode>(),
        reader<TX509invaliditydate>(),
        reader<TX509HoldInstruction>(),
        reader<TX509CRLnumber>(),
        reader<TX509deltaCRLIndicator>(),
        reader<TX509OCSPNonce>(),
        reader<TX509NetscapeCertType>(),
        reader<TX509NetscapeBaseUrl>(),
        reader<TX509NetscapeRevocationURL>(),
        reader<TX509NetscapeCARevocationURL>(),
        reader<TX509NetscapeCertRenewalURL>(),
        reader<TX509NetscapeCAPolicyURL>(),
        reader<TX509NetscapeSSLServerName>(),
        reader<TX509NetscapeComment>(),
        reader<TX509Edrpu>(),
        reader<TX509drfo>(),
    };
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a selector byte there is nothing to index with; data[0] is never read.
    if (size == 0) return 0;
    // With the 35 entries, byte 0 selects TX509subjectKeyIdentifier and byte 36 (36 % 35 = 1)
    // selects TX509authorityKeyIdentifier.
    const Reader& read = readers()[data[0] % readers().size()];
    // A one-byte input gives an empty value, which the reader must refuse or accept.
    const std::span<const uint8_t> value(data + 1, size - 1);
    std::unique_ptr<TX509basicExtension> ext;
    // Only extensionexception means a refused value; any other exception leaves the harness and is
    // reported as a finding.
    try {
        ext = read(value);
    } catch (const extensionexception&) {
        return 0;
    }
    const std::u16string shown = ext->toString();
    // A kept value must not be empty, and extsize must report its length.
    if (ext->value().empty() || ext->extsize() != static_cast<int>(ext->value().size())) std::abort();
    try {
        // The second read uses the value the object keeps, not the input, so its bytes and display
        // text must both match the first object's.
        const auto again = read(ext->value());
        if (again->value() != ext->value() || again->toString() != shown) std::abort();
    } catch (const extensionexception&) {
        std::abort();  // a value that was read once reads again
    }
    return 0;
}
