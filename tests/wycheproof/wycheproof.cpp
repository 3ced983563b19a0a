// Runs Wycheproof signature-verification vector files through the library's signature classes.
//
//   wycheproof <file or folder> ...
//
// Handled: ECDSA with DER signatures (ecdsa_*_test.json, schema ecdsa_verify_schema.json), RSA
// PKCS#1 v1.5 (rsa_signature_*_test.json, rsassa_pkcs1_verify_schema.json) and DSA with DER
// signatures (dsa_*_test.json, dsa_verify_schema.json). The algorithm, curve and hash come from the
// file's own fields; each group's SubjectPublicKeyInfo is `publicKeyDer`. Other files, and groups
// whose hash or curve the library has no class for, are skipped with a line saying so.
//
// Each case whose outcome differs from the file's `result` prints one line (file, tcId, expected
// result, flags, the code verify returned). `acceptable` cases pass either way. The run ends with
// "N passed, M failed" and exits non-zero when a case failed or no file was named.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "pubkey/dsasignaturev3.h"
#include "pubkey/ecdsabinv3.h"
#include "pubkey/primeellipticav3.h"
#include "pubkey/rsasignaturev3.h"
#include "support/testsupport.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Minimal JSON reader: objects, arrays, strings (with \uXXXX escapes), numbers, true/false/null.
// ---------------------------------------------------------------------------------------------

struct JsonValue;
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

// One parsed JSON value, whose variant alternative records its kind. Every number is kept as a
// double, so integer fields such as tcId come back through number() and a cast.
struct JsonValue {
    std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject> v;

    bool isObject() const { return std::holds_alternative<JsonObject>(v); }
    bool isArray() const { return std::holds_alternative<JsonArray>(v); }
    bool isString() const { return std::holds_alternative<std::string>(v); }
    // The typed getters use std::get, which throws std::bad_variant_access when the value holds
    // another kind. find and stringOr test the kind before they read.
    const JsonObject& object() const { return std::get<JsonObject>(v); }
    const JsonArray& array() const { return std::get<JsonArray>(v); }
    const std::string& string() const { return std::get<std::string>(v); }
    double number() const { return std::get<double>(v); }

    // Member of an object, or nullptr.
    const JsonValue* find(const std::string& key) const
    {
        // A non-object answers nullptr instead of throwing, so a lookup on an array element or a
        // string simply finds nothing.
        if (!isObject()) return nullptr;
        const auto it = object().find(key);
        return it == object().end() ? nullptr : &it->second;
    }
    // Answers the fallback both when the key is absent and when it holds something other than a
    // string, so a numeric or null field reads as empty by default.
    std::string stringOr(const std::string& key, const std::string& fallback = {}) const
    {
        const JsonValue* m = find(key);
        return m && m->isString() ? m->string() : fallback;
    }
};

// Recursive-descent parser over one string. Each parse function starts at pos, consumes exactly
// its value and leaves pos just past it. Every error throws std::runtime_error carrying the
// current offset.
class JsonParser {
public:
    // Keeps a reference, not a copy, so the text must outlive the parser. runFile parses a local
    // string within a single expression.
    explicit JsonParser(const std::string& text) : s(text) {}

    JsonValue parseDocument()
    {
        JsonValue v = parseValue();
        skipSpace();
        // Only whitespace may follow the top-level value. For "{} x", pos stops at 3 after the
        // space and the call fails with trailing characters at offset 3.
        if (pos != s.size()) fail("trailing characters");
        return v;
    }

private:
    // [[noreturn]] lets parseNumber end inside its catch with a call to fail and no return
    // statement.
    [[noreturn]] void fail(const std::string& why) const
    {
        throw std::runtime_error("JSON: " + why + " at offset " + std::to_string(pos));
    }
    // Skips only the four JSON whitespace characters. A form feed or vertical tab is left in
    // place, and the caller then fails on it.
    void skipSpace()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r')) ++pos;
    }
    // Skips whitespace before looking, so callers never handle spaces themselves. End of input
    // becomes an error instead of a read past the string.
    char peek()
    {
        skipSpace();
        if (pos >= s.size()) fail("unexpected end");
        return s[pos];
    }
    void expect(char c)
    {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++pos;
    }
    // Matches the word at pos without skipping space, since parseValue has already peeked, and
    // advances only on a match. A prefix such as "tru" does not match, falls through to
    // parseNumber and fails there as an unexpected character.
    bool literal(const char* word)
    {
        const std::string w(word);
        if (s.compare(pos, w.size(), w) == 0) {
            pos += w.size();
            return true;
        }
        return false;
    }

    JsonValue parseValue()
    {
        // Counts the values open on the current path. The 65th nested array or object fails here
        // instead of recursing further.
        if (++depth > 64) fail("nesting too deep");
        JsonValue out;
        const char c = peek();
        // The first non-space character picks the branch. Anything not matched here, a digit or
        // '-' included, goes to parseNumber, which also reports characters that start no value.
        if (c == '{')
            out.v = parseObject();
        else if (c == '[')
            out.v = parseArray();
        else if (c == '"')
            out.v = parseString();
        else if (literal("true"))
            out.v = true;
        else if (literal("false"))
            out.v = false;
        else if (literal("null"))
            out.v = nullptr;
        else
            out.v = parseNumber();
        --depth;
        return out;
    }

    JsonObject parseObject()
    {
        JsonObject o;
        expect('{');
        // An empty object is handled before the loop, because the loop demands a member name first
        // and would reject "{}".
        if (peek() == '}') {
            ++pos;
            return o;
        }
        for (;;) {
            if (peek() != '"') fail("expected a member name");
            std::string key = parseString();
            expect(':');
            // Assigning by key keeps the last of duplicate names: {"a":1,"a":2} yields a = 2.
            o[key] = parseValue();
            const char c = peek();
            // The separator is consumed before it is checked. After '}' pos already sits past the
            // object, and a wrong character fails with pos one past it.
            ++pos;
            if (c == '}') return o;
            if (c != ',') fail("expected ',' or '}'");
        }
    }

    JsonArray parseArray()
    {
        JsonArray a;
        expect('[');
        // Same shortcut as for objects: "[]" returns before the loop would try to parse a value at
        // ']'.
        if (peek() == ']') {
            ++pos;
            return a;
        }
        for (;;) {
            a.push_back(parseValue());
            const char c = peek();
            ++pos;
            if (c == ']') return a;
            if (c != ',') fail("expected ',' or ']'");
        }
    }

    // Writes a code point as 1 to 4 UTF-8 bytes. U+00E9 takes the second branch and yields C3 A9
    // (0xC0 | 0x03, then 0x80 | 0x29).
    static void appendUtf8(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    uint32_t hex4()
    {
        if (pos + 4 > s.size()) fail("short \\u escape");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s[pos++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<uint32_t>(c - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return v;
    }

    std::string parseString()
    {
        expect('"');
        std::string out;
        for (;;) {
            if (pos >= s.size()) fail("unterminated string");
            const char c = s[pos++];
            if (c == '"') return out;
            // JSON requires raw bytes below 0x20 to be escaped. The unsigned cast keeps UTF-8
            // bytes of 0x80 and above from matching, because they are negative where plain char is
            // signed.
            if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) fail("unterminated escape");
            const char e = s[pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && s.compare(pos, 2, "\\u") == 0) {
                    pos += 2;
                    const uint32_t low = hex4();
                    // If the second escape is not a low surrogate, the pair becomes U+FFFD, and
                    // that second escape is consumed along with it.
                    if (low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        cp = 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    cp = 0xFFFD;
                }
                appendUtf8(out, cp);
                break;
            }
            default: fail("bad escape");
            }
        }
    }

    double parseNumber()
    {
        const std::size_t start = pos;
        if (pos < s.size() && s[pos] == '-') ++pos;
        // Takes the longest run of number characters in any order and lets std::stod judge it. A
        // run stod cannot start on, such as "e5", throws and is reported as a bad number.
        while (pos < s.size() && (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.' || s[pos] == 'e' ||
                                  s[pos] == 'E' || s[pos] == '+' || s[pos] == '-'))
            ++pos;
        // No number character at all means the value starts with something JSON does not allow. In
        // "[,1]", for example, the ',' arrives here.
        if (pos == start) fail("unexpected character");
        try {
            return std::stod(s.substr(start, pos - start));
        } catch (const std::exception&) {
            fail("bad number");
        }
    }

    const std::string& s;
    std::size_t pos = 0;
    int depth = 0;
};

// ---------------------------------------------------------------------------------------------
// Verifier construction per family and hash
// ---------------------------------------------------------------------------------------------

using Verifier = std::unique_ptr<TPKsignature>;
using Factory = Verifier (*)(std::span<const uint8_t>);

// Builds verifier class T from the SubjectPublicKeyInfo bytes. Each instantiation is a plain
// function matching Factory, so the tables below need no lambdas. Anything T's constructor throws
// lands in runFile's per-case catch.
template <class T>
Verifier make(std::span<const uint8_t> spki)
{
    return std::make_unique<T>(spki);
}

// The class for an ECDSA key and hash, or nullptr when the library has none.
Factory ecdsaFactory(const std::string& sha, bool binary)
{
    // binary picks the first class of each pair, otherwise the second. A hash with no line here,
    // such as SHA-224, yields nullptr, and the group is skipped.
    if (sha == "SHA-1") return binary ? &make<TECDSAsignature> : &make<TECDSAPrimesignature>;
    if (sha == "SHA-256") return binary ? &make<TECDSAsignatureSha256> : &make<TECDSAPrimesignaturesha256>;
    if (sha == "SHA-384") return binary ? &make<TECDSAsignatureSha384> : &make<TECDSAPrimesignaturesha384>;
    if (sha == "SHA-512") return binary ? &make<TECDSAsignatureSha512> : &make<TECDSAPrimesignaturesha512>;
    return nullptr;
}

Factory rsaFactory(const std::string& sha)
{
    // SHA-1 maps to the class with no hash suffix. SHA-224 and SHA-384 groups have no entry and
    // are skipped.
    if (sha == "SHA-1") return &make<TRSASignature>;
    if (sha == "MD5") return &make<Trsasignaturemd5>;
    if (sha == "SHA-256") return &make<Trsasignaturesha256>;
    if (sha == "SHA-512") return &make<Trsasignaturesha512>;
    return nullptr;
}

Factory dsaFactory(const std::string& sha)
{
    // Only SHA-1 DSA groups run. Groups with any other hash get the no-class skip message.
    if (sha == "SHA-1") return &make<Tdsasignature>;
    return nullptr;
}

// None marks a file whose algorithm and schema pair matched no branch in runFile.
enum class Family { Ecdsa, Rsa, Dsa, None };

// Counters for the whole run. A file that cannot be read counts as failed, skipped files make main
// exit 1, and skipped groups are only reported.
struct Totals {
    long passed = 0;
    long failed = 0;
    long skippedGroups = 0;
    long skippedFiles = 0;
};

// Renders the case's flags as "[a,b]" for the failure line. Non-string entries are dropped, and a
// missing or non-array flags field gives "[]".
std::string flagsText(const JsonValue& test)
{
    std::string out = "[";
    if (const JsonValue* f = test.find("flags"); f && f->isArray()) {
        bool first = true;
        for (const JsonValue& flag : f->array()) {
            if (!flag.isString()) continue;
            if (!first) out += ",";
            out += flag.string();
            first = false;
        }
    }
    return out + "]";
}

// Parses one vector file and picks the verifier family from its algorithm and schema. For each
// group it decodes the key once, then runs every test case with a fresh verifier and adds each
// outcome to totals.
void runFile(const std::filesystem::path& path, Totals& totals)
{
    const std::string name = path.filename().string();
    JsonValue doc;
    // Read errors and parse errors both land in the catch, so an unreadable path or broken JSON
    // counts as one failed entry and none of its cases run.
    try {
        const std::vector<uint8_t> bytes = zebtest::readFile(path);
        const std::string text(bytes.begin(), bytes.end());
        doc = JsonParser(text).parseDocument();
    } catch (const std::exception& ex) {
        std::cout << name << ": cannot read (" << ex.what() << ")\n";
        ++totals.failed;
        return;
    }

    const std::string algorithm = doc.stringOr("algorithm");
    const std::string schema = doc.stringOr("schema");
    Family family = Family::None;
    // Both fields must match. An ECDSA file whose schema names another signature encoding stays
    // None and is skipped.
    if (algorithm == "ECDSA" && schema == "ecdsa_verify_schema.json")
        family = Family::Ecdsa;
    else if (algorithm == "RSASSA-PKCS1-v1_5" && schema == "rsassa_pkcs1_verify_schema.json")
        family = Family::Rsa;
    else if (algorithm == "DSA" && schema == "dsa_verify_schema.json")
        family = Family::Dsa;
    const JsonValue* groups = doc.find("testGroups");
    if (family == Family::None || !groups || !groups->isArray()) {
        std::cout << name << ": skipped, file type not handled (algorithm \"" << algorithm << "\", schema \""
                  << schema << "\")\n";
        ++totals.skippedFiles;
        return;
    }

    long groupIndex = 0;
    for (const JsonValue& group : groups->array()) {
        ++groupIndex;
        const std::string sha = group.stringOr("sha");
        const std::string keyHex = group.stringOr("publicKeyDer");
        const JsonValue* tests = group.find("tests");
        // A group without a key or tests is skipped, not failed, so it does not change the exit
        // code.
        if (keyHex.empty() || !tests || !tests->isArray()) {
            std::cout << name << ": group " << groupIndex << " skipped, no publicKeyDer or tests\n";
            ++totals.skippedGroups;
            continue;
        }
        // Decoded once per group and handed to each case's verifier.
        const std::vector<uint8_t> spki = zebtest::fromHex(keyHex);

        Factory factory = nullptr;
        std::string curve;
        // The curve name is read only for the skip message. The choice of classes rests on the key
        // bytes, through ecdsaCurveKind.
        if (const JsonValue* key = group.find("publicKey")) curve = key->stringOr("curve");
        if (family == Family::Ecdsa) {
            const int kind = ecdsaCurveKind(spki);
            // A negative kind skips the group. A kind of 1 passes binary = true to ecdsaFactory,
            // and any other non-negative kind passes false.
            if (kind < 0) {
                std::cout << name << ": group " << groupIndex << " skipped, curve " << curve
                          << " is not one the library names\n";
                ++totals.skippedGroups;
                continue;
            }
            factory = ecdsaFactory(sha, kind == 1);
        } else if (family == Family::Rsa) {
            factory = rsaFactory(sha);
        } else {
            factory = dsaFactory(sha);
        }
        if (!factory) {
            std::cout << name << ": group " << groupIndex << " skipped, no class for hash " << sha << "\n";
            ++totals.skippedGroups;
            continue;
        }

        for (const JsonValue& test : tests->array()) {
            // A case without tcId prints -1 on its failure line.
            const long tcId = test.find("tcId") ? static_cast<long>(test.find("tcId")->number()) : -1;
            const std::string result = test.stringOr("result");
            int code = 0;
            std::string note;
            try {
                const std::vector<uint8_t> msg = zebtest::fromHex(test.stringOr("msg"));
                const std::vector<uint8_t> sig = zebtest::fromHex(test.stringOr("sig"));
                // A new verifier per case keeps data that one case passed to update out of the
                // next case's verify.
                Verifier verifier = factory(spki);
                verifier->update(msg.data(), msg.size());
                // verify returns an int, and only 0 counts as verified in the check below.
                code = verifier->verify(sig);
            } catch (const std::exception& ex) {
                // Any exception becomes code 99, whether it comes from bad hex, a key the class
                // refuses or verify itself. Being non-zero, it passes an invalid case and fails a
                // valid one.
                code = 99;
                note = std::string(" exception: ") + ex.what();
            }
            const bool verified = code == 0;
            // Acceptable cases pass whatever the code. A result string other than the three known
            // ones, or a missing one, always fails.
            const bool ok = result == "acceptable" || (result == "valid" && verified) ||
                            (result == "invalid" && !verified);
            if (ok) {
                ++totals.passed;
            } else {
                ++totals.failed;
                std::cout << name << ": tcId " << tcId << " " << result << " " << flagsText(test) << " verify "
                          << code << note << "\n";
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // No arguments is a usage error with exit code 2, distinct from the 1 used for failed cases.
    if (argc < 2) {
        std::cerr << "usage: wycheproof <file.json | folder> ...\n";
        return 2;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        std::error_code ec;
        // With the error_code overload, a path that does not exist is simply not a directory. It
        // is queued as a file, later fails to read and counts as failed.
        if (std::filesystem::is_directory(p, ec)) {
            // Only the folder's direct entries are taken, not subfolders, and only regular files
            // ending in .json.
            for (const auto& entry : std::filesystem::directory_iterator(p))
                if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
        } else {
            files.push_back(p);
        }
    }
    // Sorting fixes the order of files, and so of printed lines, whatever order the directory
    // listing gives.
    std::sort(files.begin(), files.end());

    Totals totals;
    for (const auto& f : files) runFile(f, totals);
    if (totals.skippedFiles || totals.skippedGroups)
        std::cout << "skipped: " << totals.skippedFiles << " files, " << totals.skippedGroups << " groups\n";
    // Printed when nothing was counted, for example when every group was skipped. main then exits
    // 1 because passed is 0.
    if (totals.passed + totals.failed == 0) std::cout << "no case ran\n";
    std::cout << totals.passed << " passed, " << totals.failed << " failed\n";
    // A file of a type not handled and a run in which no case ran (every group skipped) fail.
    return (totals.failed == 0 && totals.skippedFiles == 0 && totals.passed > 0) ? 0 : 1;
}
