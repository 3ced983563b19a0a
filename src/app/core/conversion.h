#pragma once
// The conversion of one click: ZEB key container (or PKCS#12 file) + certificates in a folder
// -> name-DATE.pfx, name-DATE.p8c and, on request, name-DATE.p7b in the folder's "mykeys" sub-folder.
// The workflow knows nothing of windows: the three things a user sees (choosing the folder, a message
// box, an error box) go through TConversionUi, which the Qt window, the command-line companion and the
// tests implement.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/zebfiles.h"
#include "platform/securewipe.h"

class TConversionFolders;
class TX509Certificate;

class TConversionUi {
public:
    virtual ~TConversionUi() = default;
    // Lets the user choose the folder holding the key file and the certificates; nullopt = cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::u16string& title) = 0;
    // A message box titled with the application title (every outcome of the workflow).
    virtual void showMessage(const std::u16string& text) = 0;
    // The error box for failures the workflow does not turn into a message of its own.
    virtual void showError(const std::u16string& text) = 0;
};

struct TConversionInputs {
    TSecurePassword zebPassword;     // required
    TSecurePassword pkcs12Password;  // empty: the ZEB password is used
    std::u16string alias;           // new key name; empty: the owner certificate's file name
    std::u16string keyFileName = u"key-6.dat";
    bool saveCertificates = true;   // writes the .p7b bundle
    bool saveSecondKey = false;     // also writes the container's second (key-agreement) key as a set of its own
};

// How a click ended; the command-line companion maps these to exit codes.
enum class TConversionOutcome {
    written = 0,          // the files were written
    cancelled,            // the folder choice was cancelled
    noPassword,           // empty ZEB password
    badInput,             // unusable alias or key file name
    keyFileMissing,       // no key file in the folder
    keyDecodeFailed,      // the key container could not be decoded (wrong password, damaged file)
    keyFormUnsupported,   // a PKCS#12 key file of another writer in a form or with a key not converted
    certificateError,     // a certificate file could not be decoded
    chainNotFound,        // owner, intermediate or root certificate not found
    chainInvalid,         // the chain check failed
    containerCheckFailed, // the written container did not read back correctly
    error,                // any other failure (shown in the error box)
};

// What became of the second key when it was asked for (the first set is written in every case but
// `notRequested`; the message says why the second one is not).
enum class TSecondKeyOutcome {
    notRequested,      // not asked for, a PKCS#12 key file, or the first set was not written
    written,           // the second set was written with the first
    noSecondKey,       // the key container holds one key only
    noCertificate,     // no certificate in the folder holds the second key's public key
    certificateError,  // a certificate file met by its search could not be decoded
    chainNotFound,     // its intermediate or root certificate was not found
    chainInvalid,      // its chain check failed
    containerCheckFailed,  // its container did not read back correctly
    error,             // the second key could not be used (unreadable key, unusable parameters)
};

struct TConversionResult {
    TConversionOutcome outcome = TConversionOutcome::error;
    std::filesystem::path pfxPath, p8cPath, p7bPath;  // set when written
    TSecondKeyOutcome secondKey = TSecondKeyOutcome::notRequested;
    std::filesystem::path secondPfxPath, secondP8cPath, secondP7bPath;  // set when the second set was written
};

// Output files of the second key: its certificate's file name without extension, or, with a new key
// name given, that name followed by this suffix; either is followed by "-" and the date as for the
// first set. A name that would equal the first set's (letter case aside) gets the suffix as well.
inline const std::u16string secondKeyNameSuffix = u"-key2";

// The conversion over folders of any kind (app/core/keyfolder.h): the written files by their names in
// the output folder.
struct TFolderConversionResult {
    TConversionOutcome outcome = TConversionOutcome::error;
    std::string pfxName, p8cName, p7bName;  // set when written
    TSecondKeyOutcome secondKey = TSecondKeyOutcome::notRequested;
    std::string secondPfxName, secondP8cName, secondP7bName;  // set when the second set was written
};

// Runs the whole conversion over `folders`: the workflow of the window, the command line and the page.
// The root stores are searched for the root certificate, in order, after the key folder.
// Never throws: a failure that has no message of its own goes to ui.showError.
TFolderConversionResult runFolderConversion(const TConversionInputs& inputs, TConversionFolders& folders,
                                            TConversionUi& ui);

// Runs the whole conversion over folders on disk: the key folder ui.chooseFolder answers, its
// "mykeys" sub-folder for the new files, and rootStoreFolders (missing ones skipped; see
// app/core/rootstore.h for the usual list).
// Never throws: a failure that has no message of its own goes to ui.showError.
TConversionResult runConversion(const TConversionInputs& inputs,
                                std::span<const std::filesystem::path> rootStoreFolders, TConversionUi& ui);
// The same with the file layer and the lock wait of the write phase given (tests inject failures).
TConversionResult runConversion(const TConversionInputs& inputs,
                                std::span<const std::filesystem::path> rootStoreFolders, TConversionUi& ui,
                                const TWriteOptions& writeOptions);
// With one root store folder.
inline TConversionResult runConversion(const TConversionInputs& inputs, const std::filesystem::path& rootStoreFolder,
                                       TConversionUi& ui)
{
    return runConversion(inputs, std::span<const std::filesystem::path>(&rootStoreFolder, 1), ui);
}
inline TConversionResult runConversion(const TConversionInputs& inputs, const std::filesystem::path& rootStoreFolder,
                                       TConversionUi& ui, const TWriteOptions& writeOptions)
{
    return runConversion(inputs, std::span<const std::filesystem::path>(&rootStoreFolder, 1), ui, writeOptions);
}

// The largest key file that is read (a key container is a few kilobytes).
inline constexpr size_t kKeyFileLimit = 1024 * 1024;

// The read-back check of a built container: its MAC holds with `password`, its key bag holds exactly
// `key` and signs for `owner`, and it holds exactly the certificates meant to go in, byte for byte and
// in order.
enum class TReadBackOutcome {
    ok,
    integrity,      // MAC, structure or a bag value differs from what was meant to go in
    mismatch,       // the key does not sign for the owner certificate
    wrongPassword,  // the key cannot be opened with the password
};
TReadBackOutcome readBackContainer(std::span<const uint8_t> container, std::u16string_view password,
                                   const TX509Certificate& owner, std::span<const uint8_t> key,
                                   const std::vector<std::vector<uint8_t>>& certificates);

