// Runs the whole conversion of a key folder a given number of times, for timing from outside:
//   conversion_driver FOLDER COUNT
// FOLDER (a key folder holding its root certificate, e.g. tests/data/keys/chain-163) is copied to a
// temporary folder, converted COUNT times there with the password "Тест-pass1", and removed.
// Prints "COUNT conversions written" and exits 0, or names the failure and exits 1.
// bench/web-vs-native.py runs it natively and as WebAssembly under node and compares the CPU
// time per conversion.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "app/core/conversion.h"

namespace fs = std::filesystem;

namespace {

const std::u16string kPassword = u"Тест-pass1";

class TDriverUi : public TConversionUi {
public:
    explicit TDriverUi(fs::path folder) : folder_(std::move(folder)) {}
    std::optional<fs::path> chooseFolder(const std::u16string&) override { return folder_; }
    void showMessage(const std::u16string&) override {}
    void showError(const std::u16string&) override { failed = true; }
    bool failed = false;

private:
    fs::path folder_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: conversion_driver FOLDER COUNT\n");
        return 2;
    }
    const fs::path source = argv[1];
    const long count = std::strtol(argv[2], nullptr, 10);
    if (count < 0) return 2;

    const fs::path work = fs::temp_directory_path() / ("zeb-driver-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::copy(source, work, fs::copy_options::recursive, ec);
    if (ec) {
        std::fprintf(stderr, "cannot copy %s: %s\n", source.c_str(), ec.message().c_str());
        return 1;
    }
    fs::remove(work / "expected.json", ec);

    TConversionInputs in;
    in.zebPassword = TSecurePassword(kPassword);
    int status = 0;
    for (long i = 0; i < count; ++i) {
        TDriverUi ui(work);
        const TConversionResult r = runConversion(in, fs::path("/nonexistent"), ui);
        if (r.outcome != TConversionOutcome::written || ui.failed) {
            std::fprintf(stderr, "conversion %ld failed (outcome %d)\n", i + 1, static_cast<int>(r.outcome));
            status = 1;
            break;
        }
    }
    fs::remove_all(work, ec);
    if (status == 0) std::printf("%ld conversions written\n", count);
    return status;
}
