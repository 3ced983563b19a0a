#pragma once
// Shared by the workflow tests: a fake user interface, fixture folders in temporary copies, and
// the few facts of the fixtures' expected.json that the tests read.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/conversion.h"
#include "pkcs/pkcs8v3.h"
#include "support/testsupport.h"

class TFakeUi : public TConversionUi {
public:
    std::optional<std::filesystem::path> folder;
    int folderRequests = 0;
    std::vector<std::u16string> messages, errors;
    std::optional<std::filesystem::path> chooseFolder(const std::u16string&) override
    {
        ++folderRequests;
        return folder;
    }
    void showMessage(const std::u16string& t) override { messages.push_back(t); }
    void showError(const std::u16string& t) override { errors.push_back(t); }
};

// A temporary copy of tests/data/keys/<name>, removed with the object.
class TKeyFolder {
public:
    explicit TKeyFolder(const std::string& name)
    {
        dir = zebtest::makeTempDir("zebkeys");
        std::filesystem::copy(zebtest::dataPath("keys/" + name), dir, std::filesystem::copy_options::recursive);
        std::filesystem::remove(dir / "expected.json");
        expectedJson = zebtest::readFileText(zebtest::dataPath("keys/" + name + "/expected.json"));
    }
    ~TKeyFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::string expectedJson;
    // The first string value of "key" in expected.json (after the first "section" key, when given).
    std::string fact(const std::string& key, const std::string& section = {}) const
    {
        size_t from = 0;
        if (!section.empty()) {
            from = expectedJson.find("\"" + section + "\": ");
            if (from == std::string::npos) return {};
        }
        const std::string needle = "\"" + key + "\": \"";
        auto p = expectedJson.find(needle, from);
        if (p == std::string::npos) return {};
        p += needle.size();
        return expectedJson.substr(p, expectedJson.find('"', p) - p);
    }
    std::vector<std::filesystem::path> outputs() const
    {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(dir / "mykeys"))
            for (auto& e : std::filesystem::directory_iterator(dir / "mykeys")) files.push_back(e.path());
        return files;
    }
};

inline const std::u16string kFixturePassword = u"Тест-pass1";

// The PrivateKeyInfo inside an EncryptedPrivateKeyInfo, as it was put there.
inline std::vector<uint8_t> decryptAsIs(const std::u16string& password, std::span<const uint8_t> encrypted)
{
    Tpkcs8encryption dec;
    dec.setCZOmode(1);
    std::vector<uint8_t> plain;
    int length = 0;
    EXPECT_EQ(dec.decrypt(password, encrypted, length, plain), 0);
    plain.resize(static_cast<size_t>(std::max(length, 0)));
    return plain;
}
