#pragma once
// The folders of a conversion as the workflow sees them: a folder it reads (the key folder, a root
// store) and a place it writes the new files to. The window and the command line hand it folders on
// disk (app/core/diskfolder.h), the page hands it files held in memory (app/core/memoryfolder.h); the
// workflow itself never touches a file.
//
// Names are UTF-8 file names as the folder holds them, without a folder part.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/core/zebfiles.h"
#include "platform/securewipe.h"

class TConversionUi;

// A folder the workflow reads.
class TInputFolder {
public:
    virtual ~TInputFolder() = default;
    // Why the folder cannot be used as the key folder (the whole text shown); empty when it can.
    virtual std::u16string unusableReason() const = 0;
    // The names of the regular files of the folder, in no particular order (none for a folder that
    // does not exist).
    virtual std::vector<std::string> fileNames() const = 0;
    // Reads the named file if it holds at most maxBytes; the statuses and `error` are those of
    // readFileUpTo. `out` is empty unless the result is `ok`.
    virtual TFileReadStatus read(const std::string& name, std::size_t maxBytes, TSecureBytes& out,
                                 int& error) const = 0;
    // The text that names the file in a message.
    virtual std::u16string fileText(const std::string& name) const = 0;
};

// One file of an output set.
struct TNamedOutput {
    std::string name;
    std::span<const uint8_t> bytes;
};

// How writing a set ended (see writeFileSet).
struct TOutputWriteResult {
    TSetWriteOutcome outcome = TSetWriteOutcome::failed;
    std::u16string failedText;            // failed: the file (or the place itself) that could not be written
    int error = 0;                        // failed: its errno
    std::vector<std::string> replaced;    // failed: the names that now hold new bytes (see TSetWriteResult)
};

// The place the new files go to ("mykeys" beside the key file on disk).
class TOutputFolder {
public:
    virtual ~TOutputFolder() = default;
    // Makes the place ready to be written (creates it when it is missing); why it cannot be used (the
    // whole text shown), empty when it can.
    virtual std::u16string prepare() = 0;
    // Writes the whole set so that the place ends up with all of it or with what it held before.
    virtual TOutputWriteResult write(std::span<const TNamedOutput> files) = 0;
    // The text that names a written file in the final message.
    virtual std::u16string fileText(const std::string& name) const = 0;
    // The text that names the place itself in a message.
    virtual std::u16string placeText() const = 0;
};

// The folders of one conversion, opened when the workflow has checked its inputs (the window asks
// the user for the key folder at that point).
class TConversionFolders {
public:
    virtual ~TConversionFolders() = default;
    // False when the user cancelled the choice of the folder.
    virtual bool open(TConversionUi& ui) = 0;
    // Valid once open() has answered true.
    virtual const TInputFolder& keyFolder() const = 0;
    virtual std::span<const TInputFolder* const> rootStores() const = 0;  // searched in order
    virtual TOutputFolder& outputFolder() = 0;
};

// The certificate candidates of a folder: the names whose extension is exactly ".crt", ".cer",
// ".pem", ".p7b" or ".p7c", in candidate order (candidateNameLess).
std::vector<std::string> certificateCandidates(const TInputFolder& folder);
