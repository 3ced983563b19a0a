#pragma once
// The conversion over files held in memory: the page (and tests) hand the workflow the named files of
// a key folder and of a root store, and get back the named outputs and the texts a user would see.
// The decisions are those of runConversion: the same core runs over an in-memory folder adapter here
// and over the disk adapter for the window and the command line.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "app/core/conversion.h"
#include "app/core/keyfolder.h"
#include "platform/securewipe.h"

// One file of a folder: its name (UTF-8, no folder part) and its bytes (wiped on release: a key file
// is among them).
struct TNamedFile {
    std::string name;
    TSecureBytes bytes;
};

// The files of a request as one folder. Names are compared exactly (letter case counts, as on disk);
// of two files with the same name the later one is the folder's, as if they had been copied into
// one folder in the order given.
struct TMemoryConversionRequest {
    std::vector<TNamedFile> files;      // the key folder: key file, certificates, bundles
    std::vector<TNamedFile> rootStore;  // root certificates kept by the user; searched after the key folder
    TConversionInputs inputs;
};

// One text the window would show, in the order it would show them.
struct TShownText {
    std::u16string text;
    bool error = false;  // shown in the error box rather than the message box
};

struct TMemoryConversionResult {
    TConversionOutcome outcome = TConversionOutcome::error;
    TSecondKeyOutcome secondKey = TSecondKeyOutcome::notRequested;
    std::vector<TShownText> shown;    // every text shown; the files written are named without a folder
    std::vector<TNamedFile> outputs;  // the files written, named as the window names them, in message order
};

// Runs the conversion over the files in memory. Never throws.
// The key folder is always usable and is never "chosen"; a written set is named as the window names
// it (ім'я-ДАТА.pfx, .p8c and .p7b, then the second key's set) and the message names the files
// without a folder. Nothing is ever busy or fails to be written.
TMemoryConversionResult runMemoryConversion(const TMemoryConversionRequest& request);

// A folder of files held in memory (the files are not copied: they must outlive the folder). Of two
// files with the same name the later one counts.
class TMemoryFolder : public TInputFolder {
public:
    explicit TMemoryFolder(std::span<const TNamedFile> files);

    std::u16string unusableReason() const override { return {}; }
    std::vector<std::string> fileNames() const override;
    TFileReadStatus read(const std::string& name, std::size_t maxBytes, TSecureBytes& out, int& error) const override;
    std::u16string fileText(const std::string& name) const override;  // the name itself

private:
    std::map<std::string, const TNamedFile*> ffiles;
};

// The output place of a conversion in memory: the files written, in the order they were written (a
// name written again replaces its file in place).
class TMemoryOutputFolder : public TOutputFolder {
public:
    std::u16string prepare() override { return {}; }
    TOutputWriteResult write(std::span<const TNamedOutput> files) override;
    std::u16string fileText(const std::string& name) const override;  // the name itself
    std::u16string placeText() const override;

    std::vector<TNamedFile>& files() { return ffiles; }

private:
    std::vector<TNamedFile> ffiles;
};
