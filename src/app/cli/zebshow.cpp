#include "app/cli/zebshow.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>

#include "app/cli/zebcli.h"
#include "app/core/certchain.h"
#include "app/core/certfiles.h"
#include "app/core/keycontainer.h"
#include "app/core/zebfiles.h"
#include "app/core/zebmessages.h"
#include "asn1/dercodecunitv3.h"
#include "pkcs/pkcs12uinitv3.h"
#include "pkcs/pkcs8v3.h"
#include "platform/securewipe.h"
#include "platform/tbigint.h"
#include "platform/zebtext.h"
#include "platform/zebtime.h"
#include "pubkey/dstu4145v3.h"
#include "pubkey/ecbinarthv3.h"
#include "pubkey/gfbinarthv3.h"
#include "pubkey/pkalgorithmv3.h"
#include "x509/X509extensionsv3.h"
#include "x509/distinguishednameunitv3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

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

std::string localText(double local)
{
    zebtime::TDateTimeParts p;
    if (!zebtime::tryDecodeDateTime(local, p)) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour, p.minute, p.second);
    return buf;
}

std::string curveText(std::span<const uint8_t> algorithmIdentifier, const Tfield* field)
{
    const int code = getCurveIndex(algorithmIdentifier);
    std::string text;
    if (code >= 0 && code <= 10) text = "ДСТУ 4145, крива № " + std::to_string(code);
    else if (code >= 20 && code <= 24) text = "B-" + std::to_string(std::array{163, 233, 283, 409, 571}[code - 20]);
    else if (code >= 30 && code <= 34) text = "K-" + std::to_string(std::array{163, 233, 283, 409, 571}[code - 30]);
    else if (code >= 40 && code <= 44) text = std::array{"P-192", "P-224", "P-256", "P-384", "P-521"}[code - 40];
    else if (code >= 50) text = "SEC 2, код " + std::to_string(code);
    else text = "задана явно";
    if (field != nullptr && field->Fdegree > 0) text += " (m = " + std::to_string(field->Fdegree) + ")";
    return text;
}

using TExtensionMaker = std::function<std::unique_ptr<TX509basicExtension>(const TX509Extensions&)>;

// Typed display of the known extensions, by identifier.
const std::map<std::u16string, TExtensionMaker>& typedExtensions()
{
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
        auto basic = ext.getExtensionAt(i);
        if (!basic) continue;
        std::u16string text;
        try {
            auto it = typedExtensions().find(basic->oid());
            std::unique_ptr<TX509basicExtension> typed = it != typedExtensions().end() ? it->second(ext) : nullptr;
            text = typed ? typed->toString() : basic->toString();
        } catch (const extensionexception&) {
            text = u"Розширення " + basic->oid() + u": значення не декодується\r\n";
        }
        out << terminalText(text);
        if (text.empty() || text.back() != u'\n') out << "\n";
    }
}

// The algorithm OID of an AlgorithmIdentifier (its first element).
std::u16string algorithmOid(std::span<const uint8_t> algorithmIdentifier)
{
    DerHeader h;
    std::u16string oid;
    if (readHeader(algorithmIdentifier, 0, h) != 0 || h.tag != 0x30) return oid;
    if (decodeOID(algorithmIdentifier, static_cast<std::size_t>(h.headerLength), oid) != 0) oid.clear();
    return oid;
}

void showCertificate(const TX509Certificate& c, std::ostream& out)
{
    out << "Сертифікат X.509 версії " << c.version() << "\n";
    out << "Серійний номер: " << terminalText(c.serialHex()) << "\n";
    out << "Видавець: " << terminalText(dnToString(c.issuer())) << "\n";
    out << "Власник: " << terminalText(dnToString(c.subject())) << "\n";
    out << "Дійсний з: " << localText(c.notBefore()) << " (місцевий час)\n";
    out << "Дійсний до: " << localText(c.notAfter()) << " (місцевий час)\n";
    out << "Стан: " << (c.isValid() ? "чинний" : "нечинний зараз") << (c.CA() ? ", сертифікат ЦСК" : "")
        << (c.rootCA() ? ", самовиданий" : "") << "\n";
    out << "Алгоритм підпису: " << terminalText(c.getAlgorithmName(0)) << " (" << terminalText(c.signaturealgorithm()) << ")\n";
    std::vector<uint8_t> algorithm, key;
    parsePublicKeyInfo(c.getPublicKeyInfo(), algorithm, key);
    const std::u16string keyOid = algorithmOid(algorithm);
    std::u16string keyName = algorithmDisplayName(keyOid);
    switch (publicKeyFamily(keyOid)) {
    case 3: keyName = u"DSA"; break;
    case 4: keyName = u"RSA"; break;
    case 5: keyName = u"EC (ECDSA)"; break;
    default: break;
    }
    out << "Алгоритм відкритого ключа: " << terminalText(keyName) << " (" << terminalText(keyOid) << ")";
    if (publicKeyFamily(keyOid) == 0 || publicKeyFamily(keyOid) == 5) out << ", крива: " << curveText(algorithm, nullptr);
    out << "\n";
    out << "Відкритий ключ: " << hex(key) << "\n";
    if (const TX509Extensions* ext = c.extensions()) showExtensions(*ext, out);
}

// DER INTEGER content of a working-form private key -> d.
bool privateScalar(std::span<const uint8_t> keyOctets, TBigInt& d)
{
    DerHeader h;
    if (readHeader(keyOctets, 0, h) != 0 || h.tag != 0x02) return false;
    return decodeBigInteger(keyOctets, 0, d) == 0;
}

int showKey(const fs::path& file, const std::vector<uint8_t>& bytes, std::ostream& out, std::ostream& err,
            const std::function<bool(std::u16string&)>& askPassword, std::u16string& password, bool& havePassword)
{
    if (!havePassword) {
        if (!askPassword(password)) {
            err << "zebkeyconverter-cli: " << file.string() << ": a password is needed to show a key file\n";
            return zebexit::badInput;
        }
        havePassword = true;
    }
    std::vector<uint8_t> key1, key2;
    int l1 = 0, l2 = 0;
    int rc;
    try {
        rc = DecodeKeyContainer(password, password, bytes, key1, l1, key2, l2);
    } catch (const zebexception& e) {
        err << file.string() << ": " << e.what() << "\n";
        return zebexit::keyDecodeFailed;
    }
    if (rc < 0) {
        err << file.string() << ": " << terminalText(zebmsg::keyDecodeFailed) << " (" << rc << ")\n";
        return zebexit::keyDecodeFailed;
    }
    key1.resize(static_cast<size_t>(l1));
    const size_t secondLength = rc == zebkey::decoded ? static_cast<size_t>(std::max(0, l2)) : 0;
    if (key2.size() > secondLength) secureWipe(key2.data() + secondLength, key2.size() - secondLength);
    key2.resize(std::min(key2.size(), secondLength));
    out << (rc == zebkey::pfxInput ? "Контейнер PKCS#12 (PFX), цілісність перевірено паролем\n"
                                   : "Контейнер ключів ZEB\n");
    if (rc == zebkey::decoded)
        out << "Другий ключ: " << (key2.empty() ? "немає" : "є (записується лише на вимогу, --second-key)") << "\n";

    // curve and public key from the decrypted first key; the secret parts are wiped. The signing
    // object made here also signs the proof of possession used to find the matching certificate.
    std::vector<uint8_t> signature;
    try {
        Tpkcs8encryption dec;
        TSecureBytes plain;
        int plainLength = 0;
        if (dec.decrypt(password, key1, plainLength, plain.bytes()) == 0) {
            plain.resize(static_cast<size_t>(plainLength));
            std::vector<uint8_t> algorithm;
            TSecureBytes octets;
            if (parsePrivateKeyInfo(plain.bytes(), algorithm, octets.bytes()) == 0) {
                Tdstu4145Signature signer(password, key1, 0);
                const std::vector<uint8_t> zeros(popMessageLength, 0);
                signer.update(zeros.data(), zeros.size());
                signer.sign(signature);
                const TECurvebin curve = signer.getCurve();
                const std::u16string oid = algorithmOid(algorithm);
                std::u16string name = algorithmDisplayName(oid);
                if (publicKeyFamily(oid) == 0) name = u"ДСТУ 4145-2002";
                out << "Алгоритм: " << terminalText(name) << " (" << terminalText(oid) << "), крива: "
                    << curveText(algorithm, &curve.ecgf) << "\n";
                TBigInt d;
                if (privateScalar(octets.bytes(), d)) {
                    const TECpointbin Q = ecNegate(curve, ecMul(curve, curve.BasePoint, d));
                    // the field element's octets, most significant first, without their OCTET STRING header
                    std::vector<uint8_t> x = gfToOctets(curve.ecgf, ecCompress(curve, Q));
                    DerHeader h;
                    if (readHeader(x, 0, h) == 0 && h.tag == 0x04 &&
                        static_cast<size_t>(h.headerLength + h.contentLength) == x.size())
                        x.erase(x.begin(), x.begin() + h.headerLength);
                    out << "Відкритий ключ (стиснений): " << hex(x) << "\n";
                }
            }
        }
    } catch (const zebexception& e) {
        out << "Ключ не вдалося прочитати: " << e.what() << "\n";
    }

    // the first certificate of the key's folder that `accept` takes (file name; empty: none)
    auto findCertificate = [&](const std::function<bool(const TX509Certificate&)>& accept) {
        std::u16string match;
        for (const auto& candidate : certificateCandidates(file.has_parent_path() ? file.parent_path() : fs::path("."))) {
            TCertificateElements elements;
            try {
                const auto candidateBytes = readCertificateFile(candidate);
                if (!candidateBytes ||
                    !certificatesInFile(*candidateBytes, certificateFileKind(candidate).value_or(TCertificateFileKind::any), elements))
                    continue;
            } catch (const zebexception&) {
                continue;
            }
            for (const auto& element : elements) {
                try {
                    TX509Certificate c(element, 0);
                    if (accept(c)) {
                        match = zebtext::fromUtf8(candidate.filename().string());
                        break;
                    }
                } catch (const zebexception&) {
                }
            }
            if (!match.empty()) break;
        }
        return match;
    };
    auto nameOrNone = [](const std::u16string& match) {
        return match.empty() ? std::string("у папці ключа не знайдено") : terminalText(match);
    };

    // the matching certificate in the same folder
    std::u16string match;
    try {
        if (signature.empty()) signature = signZeros(password, key1);
        match = findCertificate([&](const TX509Certificate& c) { return verifiesZeros(c, signature); });
    } catch (const zebexception&) {
    }
    secureWipe(key1);
    out << "Відповідний сертифікат: " << nameOrNone(match) << "\n";

    // the second key's certificate: not a CA certificate, the second key's public key
    if (!key2.empty()) {
        std::u16string secondMatch;
        try {
            const TDstuPublicKey key = dstuPublicKeyOf(password, key2);
            secondMatch = findCertificate([&](const TX509Certificate& c) { return !c.CA() && holdsPublicKey(c, key); });
        } catch (const zebexception&) {
        }
        out << "Сертифікат другого ключа: " << nameOrNone(secondMatch) << "\n";
    }
    secureWipe(key2);
    return zebexit::ok;
}

} // namespace

int showFiles(const std::vector<std::string>& files, std::ostream& out, std::ostream& err,
              const std::function<bool(std::u16string&)>& askPassword)
{
    int status = zebexit::ok;
    std::u16string password;
    bool havePassword = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const fs::path file(files[i]);
        if (i > 0) out << "\n";
        out << "Файл: " << file.string() << "\n";
        std::vector<uint8_t> bytes;
        try {
            bytes = readWholeFile(file);
        } catch (const zebexception& e) {
            err << e.what() << "\n";
            status = zebexit::otherError;
            continue;
        }
        // certificates in any of the accepted forms; a lone DER certificate that does not decode is
        // tried as a key file, as are bytes in none of the forms
        TCertificateElements elements;
        if (certificatesInFile(bytes, TCertificateFileKind::any, elements)) {
            std::vector<std::unique_ptr<TX509Certificate>> certs;
            std::vector<std::string> errors;
            for (const auto& element : elements) {
                try {
                    certs.push_back(std::make_unique<TX509Certificate>(element, 0));
                    errors.emplace_back();
                } catch (const zebexception& e) {
                    certs.push_back(nullptr);
                    errors.emplace_back(e.what());
                }
            }
            const bool loneDer = bytes[0] == 0x30 && elements.size() == 1 && elements[0].size() <= bytes.size() &&
                                 std::equal(elements[0].begin(), elements[0].end(), bytes.begin());
            if (!(loneDer && !certs[0])) {
                if (elements.empty()) out << "Сертифікатів у файлі немає\n";
                for (size_t k = 0; k < certs.size(); ++k) {
                    if (certs.size() > 1) out << (k > 0 ? "\n" : "") << "Сертифікат " << k + 1 << " з " << certs.size() << "\n";
                    try {
                        if (certs[k]) showCertificate(*certs[k], out);
                    } catch (const zebexception& e) {
                        errors[k] = e.what();
                    }
                    if (!errors[k].empty()) {
                        err << file.string() << ": " << errors[k] << "\n";
                        status = zebexit::certificateError;
                    }
                }
                continue;
            }
        }
        if (int rc = showKey(file, bytes, out, err, askPassword, password, havePassword); rc != zebexit::ok) status = rc;
    }
    secureWipe(password);
    return status;
}
