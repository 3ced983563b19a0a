/*
 * Bridges the key conversion to a web page built with Emscripten. `passwordFromUtf8` turns
 * password bytes from the page into a UTF-16 password, and `describeWebFile` turns one certificate
 * file into rows for display. Under Emscripten, `convert` and `describe` are exported to
 * JavaScript. `convert` copies the page's files, root store and passwords into wiped buffers, runs
 * `runMemoryConversion`, and hands back plain objects holding the shown texts and the output
 * files. `describe` passes one file through `describeWebFile`. `readLimit` tells the page how many
 * bytes of any file it needs to read.
 */
#include "app/web/zebweb.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/core/certfiles.h"
#include "app/core/memoryfolder.h"
#include "platform/zebexception.h"
#include "platform/zebtext.h"
#include "platform/zebtime.h"
#include "x509/distinguishednameunitv3.h"
#include "x509/x509certificateunitv3.h"

// Strict UTF-8 to UTF-16 decoding that appends to `password`. Any malformed sequence clears the
// password and returns false, so no half-decoded password is left behind. Empty input gives an
// empty password and true.
bool passwordFromUtf8(std::span<const uint8_t> utf8, TSecurePassword& password)
{
    password.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const uint8_t b = utf8[i];
        size_t extra = 0;
        char32_t c = 0;
        char32_t least = 0;
        // The lead byte fixes how many continuation bytes follow and the smallest code point that
        // length may carry.
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, least = 0x10000;
        } else {
            password.clear();
            return false;
        }
        // Counts the bytes left after the lead byte, without adding to `i`. For example, a
        // three-byte lead sitting last leaves 0, which is less than 2, so it is rejected.
        if (utf8.size() - i - 1 < extra) {
            password.clear();
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t next = utf8[i + k];
            if ((next & 0xC0) != 0x80) {
                password.clear();
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (for example, `C0 80` decodes to 0, below 0x80), values past
        // U+10FFFF and lone surrogate values.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            password.clear();
            return false;
        }
        // Splits into a surrogate pair. For example, 0x1F600 minus 0x10000 is 0xF600; 0xF600 >> 10
        // is 0x3D, giving 0xD83D; 0xF600 & 0x3FF is 0x200, giving 0xDE00.
        if (c >= 0x10000) {
            password.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            password.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            password.push_back(static_cast<char16_t>(c));
        }
        c = 0;
        i += extra + 1;
    }
    return true;
}

namespace {

// Formats the date part of a local time as day.month.year with zero-padded fields, or "?" when the
// value cannot be decoded.
std::u16string dateText(double local)
{
    zebtime::TDateTimeParts p;
    if (!zebtime::tryDecodeDateTime(local, p)) return u"?";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", p.day, p.month, p.year);
    return zebtext::fromUtf8(buf);
}

} // namespace

// Files whose name is not a certificate kind come back as a default description. Files that are
// too large or fail to decode come back as `undecodable` with no rows. If any one certificate
// throws, every row is dropped.
TWebFileDescription describeWebFile(const std::string& name, std::span<const uint8_t> bytes)
{
    TWebFileDescription d;
    const std::optional<TCertificateFileKind> kind = certificateFileKind(std::filesystem::path(name));
    if (!kind) return d;
    d.bundle = *kind == TCertificateFileKind::bundle;
    d.kind = TWebFileKind::undecodable;
    TCertificateElements elements;
    if (bytes.size() > maxCertificateFileSize || !certificatesInFile(bytes, *kind, elements)) return d;
    try {
        for (const auto& element : elements) {
            const TX509Certificate c(element, 0);
            TWebCertificate w;
            w.ca = c.CA();
            w.selfIssued = c.rootCA();
            // The common name where the subject has one, otherwise the whole distinguished name;
            // control characters are escaped for display.
            w.subject = zebtext::escapeControls(c.subject().commonname.empty() ? dnToString(c.subject())
                                                                               : c.subject().commonname);
            w.validUntil = dateText(c.notAfter());
            w.current = c.isValid();
            d.certificates.push_back(std::move(w));
        }
    } catch (const zebexception&) {
        d.certificates.clear();
        return d;
    }
    d.kind = TWebFileKind::certificates;
    return d;
}

#ifdef __EMSCRIPTEN__
#include <emscripten/bind.h>
#include <emscripten/val.h>

namespace {

using emscripten::val;

// The bytes of a Uint8Array copied straight into a buffer of the module's memory that is wiped on release.
TSecureBytes bytesFromJs(const val& array)
{
    // A missing array gives an empty buffer, which then decodes as an empty password or an empty
    // file.
    if (array.isUndefined() || array.isNull()) return {};
    const auto n = array["length"].as<std::size_t>();
    TSecureBytes bytes(n);
    // Fills the wiped buffer directly through a view of module memory, so no other copy stays
    // inside the module.
    if (n > 0) val(emscripten::typed_memory_view(n, bytes.data())).call<void>("set", array);
    return bytes;
}

// A Uint8Array outside the module's memory holding a copy of the bytes.
val bytesToJs(std::span<const uint8_t> bytes)
{
    // The `Uint8Array` constructor copies the view, so the page keeps its bytes after the module's
    // buffer is wiped and freed.
    return val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

std::string textFromJs(const val& v)
{
    return v.isString() ? v.as<std::string>() : std::string();
}

val textToJs(std::u16string_view text)
{
    return val(zebtext::toUtf8(text));
}

void filesFromJs(const val& list, std::vector<TNamedFile>& files)
{
    // Anything that is not an array adds no files.
    if (!list.isArray()) return;
    const auto n = list["length"].as<std::size_t>();
    for (std::size_t i = 0; i < n; ++i) {
        const val file = list[i];
        files.push_back(TNamedFile{textFromJs(file["name"]), bytesFromJs(file["bytes"])});
    }
}

// {files:[{name, bytes}], rootStore:[{name, bytes}], zebPassword, pkcs12Password (UTF-8 bytes), keyName,
// keyFile, certs, secondKey} -> {state: "done"|"error", texts:[{text, error}], outputs:[{name, bytes}]}.
// Every copy of a password or of a file's bytes made here is wiped before this returns.
val convert(const val& request)
{
    val result = val::object();
    val texts = val::array();
    val outputs = val::array();
    bool written = false;
    try {
        TMemoryConversionRequest in;
        filesFromJs(request["files"], in.files);
        filesFromJs(request["rootStore"], in.rootStore);
        const TSecureBytes zebPassword = bytesFromJs(request["zebPassword"]);
        const TSecureBytes pkcs12Password = bytesFromJs(request["pkcs12Password"]);
        // Both passwords must decode; one bad password fails the whole request, and no conversion
        // runs.
        if (!passwordFromUtf8(zebPassword.span(), in.inputs.zebPassword) ||
            !passwordFromUtf8(pkcs12Password.span(), in.inputs.pkcs12Password)) {
            throw std::runtime_error("password is not UTF-8");  // the page encodes it; never met in use
        }
        in.inputs.alias = zebtext::fromUtf8(textFromJs(request["keyName"]));
        in.inputs.keyFileName = zebtext::fromUtf8(textFromJs(request["keyFile"]));
        in.inputs.saveCertificates = request["certs"].isTrue();
        in.inputs.saveSecondKey = request["secondKey"].isTrue();

        const TMemoryConversionResult r = runMemoryConversion(in);
        // `state` becomes "done" only for the `written` outcome; every other outcome reports
        // "error" even when texts are present.
        written = r.outcome == TConversionOutcome::written;
        for (const TShownText& shown : r.shown) {
            val t = val::object();
            t.set("text", textToJs(shown.text));
            t.set("error", shown.error);
            texts.call<void>("push", t);
        }
        for (const TNamedFile& file : r.outputs) {
            val o = val::object();
            o.set("name", val(file.name));
            o.set("bytes", bytesToJs(file.bytes.span()));
            outputs.call<void>("push", o);
        }
    } catch (const std::exception& e) {
        // runMemoryConversion never throws; this guards the copying in and out
        written = false;
        // Output files gathered before the exception are discarded, so the page never receives a
        // partial set.
        outputs = val::array();
        val t = val::object();
        t.set("text", val(std::string(e.what())));
        t.set("error", true);
        texts.call<void>("push", t);
    }
    result.set("state", val(written ? "done" : "error"));
    result.set("texts", texts);
    result.set("outputs", outputs);
    return result;
}

// {kind: "certificates"|"undecodable"|"notCandidate", bundle, certificates:[{ca, selfIssued, subject,
// validUntil, current}]}
val describe(const val& name, const val& bytes)
{
    // Copied into a wiped buffer, because the file may be a key rather than a certificate.
    const TSecureBytes data = bytesFromJs(bytes);
    const TWebFileDescription d = describeWebFile(textFromJs(name), data.span());
    val out = val::object();
    out.set("kind", val(d.kind == TWebFileKind::certificates  ? "certificates"
                        : d.kind == TWebFileKind::undecodable ? "undecodable"
                                                              : "notCandidate"));
    out.set("bundle", d.bundle);
    val certificates = val::array();
    for (const TWebCertificate& c : d.certificates) {
        val v = val::object();
        v.set("ca", c.ca);
        v.set("selfIssued", c.selfIssued);
        v.set("subject", textToJs(c.subject));
        v.set("validUntil", textToJs(c.validUntil));
        v.set("current", c.current);
        certificates.call<void>("push", v);
    }
    out.set("certificates", certificates);
    return out;
}

} // namespace

// Exports `convert` and `describe` under those names, along with the page's read limit, which is
// the larger of the key file limit and the certificate file limit.
EMSCRIPTEN_BINDINGS(zebweb)
{
    emscripten::function("convert", &convert);
    emscripten::function("describe", &describe);
    // The most of a file the conversion ever reads (a key file, a certificate file); a file cut after
    // one byte more gets the same decisions as the whole file, so the page never copies more.
    emscripten::constant("readLimit", static_cast<double>(std::max(kKeyFileLimit, maxCertificateFileSize)));
}
#endif
