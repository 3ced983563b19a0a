// The extension container read from hostile bytes. Only extensionexception may come out; what
// decoded is written again, read again and must give the same bytes; every typed property and
// every display text is produced (typed properties may refuse their value with extensionexception).
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "x509/X509extensionsv3.h"

namespace {

// Calls one typed getter by member pointer; a null result means the container does not hold that
// extension. An extensionexception from the getter or from toString is swallowed, since a typed
// property may refuse its value.
template <class T>
void typed(const TX509Extensions& ext, std::unique_ptr<T> (TX509Extensions::*property)() const)
{
    try {
        const auto e = (ext.*property)();
        if (e) {
            (void)e->toString();
            // the typed object reads its own value again
            if (e->value().empty()) std::abort();
        }
    } catch (const extensionexception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    std::unique_ptr<TX509Extensions> ext;
    // A container that refuses its bytes ends the run; any other exception escapes to the fuzzer.
    try {
        ext = std::make_unique<TX509Extensions>(input, 0);
    } catch (const extensionexception&) {
        return 0;
    }
    // Outside the try, so a failure to encode is not taken for a refusal.
    const std::vector<uint8_t> encoded = ext->getEncoded();
    try {
        // A filled container must read its own encoding back to the same bytes, the same count and
        // the same unknown critical and non-critical counts; an empty one must encode to no bytes
        // at all.
        if (ext->size() > 0) {
            const TX509Extensions again(encoded, 0);
            if (again.getEncoded() != encoded || again.size() != ext->size()) std::abort();
            if (again.unknowncriticalsize() != ext->unknowncriticalsize() ||
                again.unknownnoncritical() != ext->unknownnoncritical())
                std::abort();
        } else if (!encoded.empty()) {
            std::abort();
        }
    } catch (const extensionexception&) {
        std::abort();  // what was written must read again
    }
    // Each extension's generic display text, indices 0 to size()-1.
    for (int i = 0; i < ext->size(); ++i) (void)ext->getExtensionAt(i)->toString();

    // Only the getters listed here are exercised; a new typed property needs its own line.
    typed(*ext, &TX509Extensions::AuthorityKeyIdentifier);
    typed(*ext, &TX509Extensions::SubjectKeyIdentifier);
    typed(*ext, &TX509Extensions::KeyUsage);
    typed(*ext, &TX509Extensions::basicConstraints);
    typed(*ext, &TX509Extensions::subjectAltname);
    typed(*ext, &TX509Extensions::issuerAltname);
    typed(*ext, &TX509Extensions::extendedkeyusage);
    typed(*ext, &TX509Extensions::qsStatements);
    typed(*ext, &TX509Extensions::subjectDirectoryAttributes);
    typed(*ext, &TX509Extensions::reasonCode);
    typed(*ext, &TX509Extensions::biometricInfo);
    typed(*ext, &TX509Extensions::invaliditydate);
    typed(*ext, &TX509Extensions::crlNumber);
    typed(*ext, &TX509Extensions::deltaCRLNumber);
    typed(*ext, &TX509Extensions::CertificatePolicies);
    typed(*ext, &TX509Extensions::CRLDistributionpoints);
    typed(*ext, &TX509Extensions::freshestcrl);
    typed(*ext, &TX509Extensions::inhibitanypolicy);
    typed(*ext, &TX509Extensions::policyconstraints);
    typed(*ext, &TX509Extensions::nameConstraints);
    typed(*ext, &TX509Extensions::policymappings);
    typed(*ext, &TX509Extensions::holdinstruction);
    typed(*ext, &TX509Extensions::nonce);
    typed(*ext, &TX509Extensions::authorityinfoaccess);
    typed(*ext, &TX509Extensions::Subjectinfoaccess);
    typed(*ext, &TX509Extensions::netscapecerttype);
    typed(*ext, &TX509Extensions::netscapeBaseURL);
    typed(*ext, &TX509Extensions::netscapeRevocationURL);
    typed(*ext, &TX509Extensions::netscapeCARevocationURL);
    typed(*ext, &TX509Extensions::netscapeCertRenewalurl);
    typed(*ext, &TX509Extensions::netscapecapolicyurl);
    typed(*ext, &TX509Extensions::netscapeSSLServerName);
    typed(*ext, &TX509Extensions::netscapeComment);
    typed(*ext, &TX509Extensions::edrpou);
    typed(*ext, &TX509Extensions::drfo);
    return 0;
}
