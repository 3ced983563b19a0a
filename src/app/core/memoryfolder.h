#pragma once
// The conversion over files held in memory: the page (and tests) hand the workflow the named files of
// a key folder and of a root store, and get back the named outputs and the texts a user would see.
// The decisions are those of runConversion: the same core runs over an in-memory folder adapter here
// and over the disk adapter for the window and the command line.
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/conversion.h"
#include "platform/securewipe.h"

// One file of a folder: its name (UTF-8, no folder part) and its bytes (wiped on release: a key file
// is among them).
struct TNamedFile {
    std::string name;
    TSecureBytes bytes;
};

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
TMemoryConversionResult runMemoryConversion(const TMemoryConversionRequest& request);
