/*
 * Prints what each file given to `show` holds. Each file is read under the certificate size cap
 * and classified by certificateFileContent and keyFileForm. It then either decodes and prints
 * every certificate (fields, public key, SHA-1 and SHA-256 thumbprints, extensions) or opens the
 * key file with a password and prints its description. Every text taken from a file passes through
 * safeText, so its control characters are escaped before output. Once a password has been obtained
 * it is reused for every later key file. A failure writes to `err` and sets the status, and the
 * loop still goes on to the next file.
 */
#include "app/cli/zebshow.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>

#include "app/cli/zebcli.h"
#include "app/core/certfiles.h"
#include "app/core/conversion.h"
#include "app/core/keycontainer.h"
#include "app/core/keyinfo.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "platform/securewipe.h"
#include "platform/zebtext.h"
#include "platform/zebtime.h"
#include "symmetric/sha1mdunitv3.h"
#include "symmetric/sha256mdunitv3.h"
#include "x509/X509extensionsv3.h"
#include "x509/distinguishednameunitv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

// Lower-case hexadecimal, two digits per byte and no separators: {0x0a, 0xff} gives "0aff", and an
// empty vector gives "".
std::string hex(const std::vector<uint8_t>& b)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s.push_back(d[x >> 4]);
        s.push_back(d[x & 15]);
    }
    return s;
}

// Text from a file (names, extension values), with control characters escaped; the line breaks
// that the extension texts put between their lines ("\r\n") stay line breaks.
std::string safeText(const std::u16string& text)
{
    std::string out;
    std::size_t from = 0;
    // Each piece between "\r\n" pairs is escaped on its own, so only those pairs turn into "\n"; a
    // lone "\r" or "\n" is left to escapeControls. Example: "a\r\nb" yields "a", then "\n", then
    // from = 3 and the last piece "b".
    while (true) {
        const std::size_t at = text.find(u"\r\n", from);
        out += zebtext::toUtf8(zebtext::escapeControls(std::u16string_view(text).substr(from, at == std::u16string::npos ? std::u16string::npos : at - from)));
        // A text ending in "\r\n" gives "\n" followed by an empty last piece, so the output ends
        // with a line break.
        if (at == std::u16string::npos) return out;
        out += "\n";
        from = at + 2;
    }
}

// The path's string is read as UTF-8 and escaped the same way as text from inside a file.
std::string safeName(const fs::path& file) { return safeText(zebtext::fromUtf8(file.string())); }

// Colon-separated upper-case hexadecimal, as certificate viewers show a thumbprint.
std::string fingerprint(Thash&& hash, const std::vector<uint8_t>& bytes)
{
    // The hash runs over the whole DER element as stored in the file. A digest {0xAB, 0x01} prints
    // as "AB:01", with a colon only between bytes.
    hash.update(bytes);
    const std::vector<uint8_t> digest = hash.doFinal();
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : digest) {
        if (!s.empty()) s.push_back(':');
        s.push_back(d[x >> 4]);
        s.push_back(d[x & 15]);
    }
    return s;
}

std::string localText(double local)
{
    zebtime::TDateTimeParts p;
    // A value the date decoder rejects prints as "?". Otherwise the format is day, month,
    // four-digit year, then hours, minutes and seconds, all zero padded.
    if (!zebtime::tryDecodeDateTime(local, p)) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute, p.second);
    return buf;
}

using TExtensionMaker = std::function<std::unique_ptr<TX509basicExtension>(const TX509Extensions&)>;

// Typed display of the known extensions, by identifier.
const std::map<std::u16string, TExtensionMaker>& typedExtensions()
{
    // Built once, on the first call, as a function-local static. Each entry calls the given
    // TX509Extensions member, so a lookup by an extension's identifier picks the typed getter for
    // it.
    static const std::map<std::u16string, TExtensionMaker> makers = [] {
        std::map<std::u16string, TExtensionMaker> m;
        auto add = [&m](const char16_t* oid, auto getter) {
            m[oid] = [getter](const TX509Extensions& e) -> std::unique_ptr<TX509basicExtension> { return (e.*getter)(); };
        };
        add(u"2.5.29.35", &TX509Extensions::AuthorityKeyIdentifier);
        add(u"2.5.29.14", &TX509Extensions::SubjectKeyIdentifier);
        add(u"2.5.29.15", &TX509Extensions::KeyUsage);
        add(u"2.5.29.19", &TX509Extensions::basicConstraints);
        add(u"2.5.29.17", &TX509Extensions::subjectAltname);
        add(u"2.5.29.18", &TX509Extensions::issuerAltname);
        add(u"2.5.29.37", &TX509Extensions::extendedkeyusage);
        add(u"1.3.6.1.5.5.7.1.3", &TX509Extensions::qsStatements);
        add(u"2.5.29.9", &TX509Extensions::subjectDirectoryAttributes);
        add(u"1.3.6.1.5.5.7.1.2", &TX509Extensions::biometricInfo);
        add(u"2.5.29.32", &TX509Extensions::CertificatePolicies);
        add(u"2.5.29.31", &TX509Extensions::CRLDistributionpoints);
        add(u"2.5.29.46", &TX509Extensions::freshestcrl);
        add(u"2.5.29.54", &TX509Extensions::inhibitanypolicy);
        add(u"2.5.29.36", &TX509Extensions::policyconstraints);
        add(u"2.5.29.30", &TX509Extensions::nameConstraints);
        add(u"2.5.29.33", &TX509Extensions::policymappings);
        add(u"1.3.6.1.5.5.7.1.1", &TX509Extensions::authorityinfoaccess);
        add(u"1.3.6.1.5.5.7.1.11", &TX509Extensions::Subjectinfoaccess);
        add(u"2.16.840.1.113730.1.1", &TX509Extensions::netscapecerttype);
        add(u"2.16.840.1.113730.1.2", &TX509Extensions::netscapeBaseURL);
        add(u"2.16.840.1.113730.1.3", &TX509Extensions::netscapeRevocationURL);
        add(u"2.16.840.1.113730.1.4", &TX509Extensions::netscapeCARevocationURL);
        add(u"2.16.840.1.113730.1.7", &TX509Extensions::netscapeCertRenewalurl);
        add(u"2.16.840.1.113730.1.8", &TX509Extensions::netscapecapolicyurl);
        add(u"2.16.840.1.113730.1.12", &TX509Extensions::netscapeSSLServerName);
        add(u"2.16.840.1.113730.1.13", &TX509Extensions::netscapeComment);
        add(x509extoid::Edrpou, &TX509Extensions::edrpou);
        add(x509extoid::Drfo, &TX509Extensions::drfo);
        add(x509extoid::ReasonCode, &TX509Extensions::reasonCode);
        add(x509extoid::InvalidityDate, &TX509Extensions::invaliditydate);
        add(x509extoid::CrlNumber, &TX509Extensions::crlNumber);
        add(x509extoid::DeltaCrlIndicator, &TX509Extensions::deltaCRLNumber);
        add(x509extoid::HoldInstruction, &TX509Extensions::holdinstruction);
        add(x509extoid::OcspNonce, &TX509Extensions::nonce);
        return m;
    }();
    return makers;
}

void showExtensions(const TX509Extensions& ext, std::ostream& out)
{
    out << "Розширення: " << ext.size() << "\n";
    for (int i = 0; i < ext.size(); ++i) {
        // Null entries are skipped, though the count printed above still includes them.
        auto basic = ext.getExtensionAt(i);
        if (!basic) continue;
        std::u16string text;
        try {
            auto it = typedExtensions().find(basic->oid());
            // The typed object's text is preferred. An identifier not in the table, or a maker
            // that returns null, falls back to the basic extension's own text.
            std::unique_ptr<TX509basicExtension> typed = it != typedExtensions().end() ? it->second(ext) : nullptr;
            text = typed ? typed->toString() : basic->toString();
        } catch (const extensionexception&) {
            text = u"Розширення " + basic->oid() + u": значення не декодується\r\n";
        }
        out << safeText(text);
        // Ends each extension with exactly one line break of its own, whether or not its text
        // already ended in one.
        if (text.empty() || text.back() != u'\n') out << "\n";
    }
}

// The certificate's signature algorithm: its name where one is known, always its identifier.
std::string algorithmText(const TX509Certificate& c)
{
    const std::u16string name = c.getAlgorithmName(0);
    // Prints as "name (identifier)"; with an empty name only " (identifier)" remains.
    return safeText(name) + " (" + safeText(c.signaturealgorithm()) + ")";
}

void showCertificate(const TX509Certificate& c, const std::vector<uint8_t>& element, std::ostream& out)
{
    out << "Сертифікат X.509 версії " << c.version() << "\n";
    out << "Серійний номер: " << safeText(c.serialHex()) << "\n";
    out << "Видавець: " << safeText(dnToString(c.issuer())) << "\n";
    out << "Власник: " << safeText(dnToString(c.subject())) << "\n";
    out << "Дійсний з: " << localText(c.notBefore()) << " (місцевий час)\n";
    out << "Дійсний до: " << localText(c.notAfter()) << " (місцевий час)\n";
    // Validity is judged at the present moment; the authority and self-issued marks are appended
    // only when they apply.
    out << "Стан: " << (c.isValid() ? "чинний" : "нечинний зараз") << (c.CA() ? ", сертифікат ЦСК" : "")
        << (c.rootCA() ? ", самовиданий" : "") << "\n";
    out << "Алгоритм підпису: " << algorithmText(c) << "\n";
    const TPublicKeyDescription key = describePublicKey(c);
    out << "Алгоритм відкритого ключа: " << safeText(key.name) << " (" << safeText(key.oid) << ")";
    if (!key.curve.empty()) out << ", крива: " << safeText(key.curve);
    out << "\n";
    out << "Відкритий ключ: " << hex(key.key) << "\n";
    // Both thumbprints are taken over `element`, the certificate's DER bytes as found in the file,
    // not over a re-encoding.
    out << "Відбиток SHA-1: " << fingerprint(Tsha1md(), element) << "\n";
    out << "Відбиток SHA-256: " << fingerprint(Tsha256md(), element) << "\n";
    if (const TX509Extensions* ext = c.extensions()) showExtensions(*ext, out);
}

int showKey(const fs::path& file, const std::vector<uint8_t>& bytes, std::ostream& out, std::ostream& err,
            const std::function<bool(TSecurePassword&)>& askPassword, TSecurePassword& password, bool& havePassword)
{
    // The password is asked for only when the first key file is reached. If the ask fails,
    // havePassword stays false, so the next key file asks again.
    if (!havePassword) {
        if (!askPassword(password)) {
            err << "zebkeyconverter-cli: " << safeName(file) << ": a password is needed to show a key file\n";
            return zebexit::badInput;
        }
        havePassword = true;
    }
    TKeyFileDescription key;
    try {
        // Matching certificates are looked for beside the key: a bare name such as "key.dat" has
        // no parent path, so "." is used.
        key = describeKeyFile(bytes, password, file.has_parent_path() ? file.parent_path() : fs::path("."));
    } catch (const zebexception& e) {
        err << safeName(file) << ": " << e.what() << "\n";
        return zebexit::keyDecodeFailed;
    }
    if (zebkey::failed(key.decoded)) {
        err << safeName(file) << ": " << terminalText(keyContainerFailureText(key.decoded, bytes)) << " (" << key.decoded
            << ")\n";
        // A foreign PKCS#12 form maps to keyFormUnsupported; every other decode failure maps to
        // keyDecodeFailed.
        return key.decoded == zebkey::pfxForeign ? zebexit::keyFormUnsupported : zebexit::keyDecodeFailed;
    }
    out << (key.decoded == zebkey::pfxInput ? "Контейнер PKCS#12 (PFX), цілісність перевірено паролем\n"
                                            : "Контейнер ключів ZEB\n");
    // The second-key line is printed only for a decoded ZEB container, never for PKCS#12 input.
    if (key.decoded == zebkey::decoded)
        out << "Другий ключ: "
            << (key.secondKey ? "є (записується лише на вимогу, --second-key)"
                              : key.secondKeyDamaged ? "є, але пошкоджений" : "немає")
            << "\n";
    if (key.keyRead) {
        out << "Алгоритм: " << safeText(key.algorithmName) << " (" << safeText(key.algorithmOid)
            << "), крива: " << safeText(key.curve) << "\n";
        if (!key.compressedPublicKey.empty()) out << "Відкритий ключ (стиснений): " << hex(key.compressedPublicKey) << "\n";
    }
    if (!key.keyError.empty()) out << "Ключ не вдалося прочитати: " << key.keyError << "\n";
    out << "Відповідний сертифікат: "
        << (key.matchingCertificate.empty() ? std::string("у папці ключа не знайдено") : safeText(key.matchingCertificate))
        << "\n";
    if (key.secondKey)
        out << "Сертифікат другого ключа: "
            << (key.secondKeyCertificate.empty() ? std::string("у папці ключа не знайдено")
                                                 : safeText(key.secondKeyCertificate))
            << "\n";
    // A key that could not be read is reported on `out` and still counts as shown.
    return zebexit::ok;
}

} // namespace

int showFiles(const std::vector<std::string>& files, std::ostream& out, std::ostream& err,
              const std::function<bool(TSecurePassword&)>& askPassword)
{
    // Holds the code of the latest failure; a later file that succeeds never resets it.
    int status = zebexit::ok;
    TSecurePassword password;
    bool havePassword = false;
    // Writes the message text, then the escaped file name, and records the code.
    const auto fail = [&](int code, const std::u16string& message, const fs::path& file) {
        err << terminalText(message) << safeName(file) << "\n";
        status = code;
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path file(files[i]);
        // Separates the sections of consecutive files with a blank line.
        if (i > 0) out << "\n";
        out << "Файл: " << safeName(file) << "\n";
        // read with the caps of a conversion: a certificate file up to 4 MiB, a key file up to 1 MiB
        std::vector<uint8_t> bytes;
        int error = 0;
        // The larger, certificate cap is used here because the kind is not yet known; the key cap
        // is applied further down, once the file is known to be a key.
        switch (readFileUpTo(file, maxCertificateFileSize, bytes, error)) {
        case TFileReadStatus::ok: break;
        case TFileReadStatus::tooLarge:
            // too large for either kind: said as a conversion would say it of a file of that name
            if (certificateFileKind(file))
                fail(zebexit::certificateError, zebmsg::certificateFileTooLarge, file);
            else
                fail(zebexit::keyDecodeFailed, zebmsg::keyFileTooLarge, file);
            continue;
        // A directory or other non-regular file gets EISDIR as its reason, then shares the
        // unreadable-file message.
        case TFileReadStatus::notRegular: error = EISDIR; [[fallthrough]];
        case TFileReadStatus::missing:
        case TFileReadStatus::unreadable:
            err << terminalText(zebmsg::fileUnreadable) << safeName(file) << ": " << terminalText(fileErrorReason(error))
                << "\n";
            status = zebexit::otherError;
            continue;
        }
        TCertificateElements elements;
        // Both classifications are made up front, because one file can look like certificates and
        // also match a key form.
        const TCertificateFileContent content = certificateFileContent(bytes, TCertificateFileKind::any, elements);
        const TKeyFileForm keyForm = keyFileForm(bytes);
        // Damaged certificate data is reported at once, without trying the key path.
        if (content == TCertificateFileContent::damaged) {
            fail(zebexit::certificateError, zebmsg::certificateDecodeFailed, file);
            continue;
        }
        if (content == TCertificateFileContent::certificates) {
            std::vector<std::unique_ptr<TX509Certificate>> certs;
            std::vector<std::string> errors;
            for (const auto& element : elements) {
                try {
                    // Each element is decoded separately. A failure stores null and its message,
                    // so certs, errors and elements stay aligned by index.
                    certs.push_back(std::make_unique<TX509Certificate>(element, 0));
                    errors.emplace_back();
                } catch (const zebexception& e) {
                    certs.push_back(nullptr);
                    errors.emplace_back(e.what());
                }
            }
            // a lone DER certificate outline that does not decode may still be a key file
            const bool loneDer = bytes[0] == 0x30 && elements.size() == 1;
            // Control falls through to the key path only when that lone element fails to decode
            // and the bytes also have a key form. Otherwise the certificates are printed and this
            // file is finished.
            if (!(loneDer && !certs[0] && keyForm != TKeyFileForm::none)) {
                if (elements.empty()) out << "Сертифікатів у файлі немає\n";
                for (size_t k = 0; k < certs.size(); ++k) {
                    // Headings such as "Сертифікат 2 з 3" are printed only when the file holds
                    // more than one certificate.
                    if (certs.size() > 1) out << (k > 0 ? "\n" : "") << "Сертифікат " << k + 1 << " з " << certs.size() << "\n";
                    try {
                        // Printing can throw partway through; the error is then reported after
                        // whatever output was already written.
                        if (certs[k]) showCertificate(*certs[k], elements[k], out);
                    } catch (const zebexception& e) {
                        errors[k] = e.what();
                    }
                    // Each failing certificate gets its own line on `err`, and printing goes on
                    // with the next one.
                    if (!errors[k].empty()) {
                        err << terminalText(zebmsg::certificateDecodeFailed) << safeName(file);
                        if (certs.size() > 1) err << " (сертифікат " << k + 1 << " з " << certs.size() << ")";
                        err << "\n";
                        status = zebexit::certificateError;
                    }
                }
                continue;
            }
        }
        // Bytes that are neither certificates nor a known key form are reported with the
        // certificate error code.
        if (keyForm == TKeyFileForm::none) {
            fail(zebexit::certificateError, zebmsg::notCertificateOrKey, file);
            continue;
        }
        // The key-file cap is checked now that the file is known to be a key.
        if (bytes.size() > kKeyFileLimit) {
            fail(zebexit::keyDecodeFailed, zebmsg::keyFileTooLarge, file);
            continue;
        }
        // another writer's PKCS#12 file: said without asking for a password
        if (keyForm == TKeyFileForm::pkcs12 && !pkcs12ForeignForm(bytes).empty()) {
            err << safeName(file) << ": " << terminalText(keyContainerFailureText(zebkey::pfxForeign, bytes)) << "\n";
            status = zebexit::keyFormUnsupported;
            continue;
        }
        // Only a failing result overwrites the status.
        if (int rc = showKey(file, bytes, out, err, askPassword, password, havePassword); rc != zebexit::ok) status = rc;
    }
    return status;
}
