/*
 * Runs the folder conversion over files held in memory. TMemoryFolder maps names to the request's
 * files without copying them, and TMemoryOutputFolder gathers whatever is written.
 * runMemoryConversion gives runFolderConversion a key folder, a single root store, that output
 * folder and a UI that records every shown text. The request must outlive the conversion, since
 * the folders point into its vectors.
 */
#include "app/core/memoryfolder.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "platform/zebtext.h"

TMemoryFolder::TMemoryFolder(std::span<const TNamedFile> files)
{
    for (const TNamedFile& f : files) ffiles[f.name] = &f;  // a later file of the same name replaces the earlier
}

std::vector<std::string> TMemoryFolder::fileNames() const
{
    std::vector<std::string> names;
    // The std::map keeps names sorted, so names are listed in byte order, not in request order.
    for (const auto& [name, file] : ffiles) names.push_back(name);
    return names;
}

TFileReadStatus TMemoryFolder::read(const std::string& name, std::size_t maxBytes, TSecureBytes& out, int& error) const
{
    // out and error are reset first. A missing or too large file leaves out empty, and error is
    // never set to anything but 0.
    out.clear();
    error = 0;
    const auto it = ffiles.find(name);
    if (it == ffiles.end()) return TFileReadStatus::missing;
    const TSecureBytes& bytes = it->second->bytes;
    // maxBytes is inclusive: a file of exactly maxBytes bytes is read.
    if (bytes.size() > maxBytes) return TFileReadStatus::tooLarge;
    out.assign(bytes.begin(), bytes.end());
    return TFileReadStatus::ok;
}

std::u16string TMemoryFolder::fileText(const std::string& name) const { return zebtext::fromUtf8(name); }

TOutputWriteResult TMemoryOutputFolder::write(std::span<const TNamedOutput> files)
{
    for (const TNamedOutput& f : files) {
        auto same = std::find_if(ffiles.begin(), ffiles.end(), [&](const TNamedFile& o) { return o.name == f.name; });
        // A new name is appended, so files keep the order of their first write.
        if (same == ffiles.end()) same = ffiles.insert(ffiles.end(), TNamedFile{f.name, {}});
        same->bytes.assign(f.bytes.begin(), f.bytes.end());
    }
    TOutputWriteResult result;
    // Every write reports written; this folder has no busy or failing case.
    result.outcome = TSetWriteOutcome::written;
    return result;
}

std::u16string TMemoryOutputFolder::fileText(const std::string& name) const { return zebtext::fromUtf8(name); }

std::u16string TMemoryOutputFolder::placeText() const { return u"mykeys"; }

namespace {

// The key folder, the stored roots and the outputs of one request; nothing to choose.
class TMemoryConversionFolders : public TConversionFolders {
public:
    // froot is declared before froots, so &froot is already valid here. A copied or moved object
    // would still point at the original's froot.
    explicit TMemoryConversionFolders(const TMemoryConversionRequest& request)
        : fkey(request.files), froot(request.rootStore), froots{&froot}
    {
    }
    bool open(TConversionUi&) override { return true; }
    const TInputFolder& keyFolder() const override { return fkey; }
    std::span<const TInputFolder* const> rootStores() const override { return froots; }
    TOutputFolder& outputFolder() override { return foutput; }
    TMemoryOutputFolder& memoryOutput() { return foutput; }

private:
    TMemoryFolder fkey, froot;
    const TInputFolder* froots[1];
    TMemoryOutputFolder foutput;
};

// Keeps every text the workflow shows, in order.
class TShownTexts : public TConversionUi {
public:
    explicit TShownTexts(std::vector<TShownText>& shown) : fshown(shown) {}
    // Returning nullopt answers every request to choose a folder.
    std::optional<std::filesystem::path> chooseFolder(const std::u16string&) override { return std::nullopt; }
    void showMessage(const std::u16string& text) override { fshown.push_back({text, false}); }
    void showError(const std::u16string& text) override { fshown.push_back({text, true}); }

private:
    std::vector<TShownText>& fshown;
};

} // namespace

TMemoryConversionResult runMemoryConversion(const TMemoryConversionRequest& request)
{
    TMemoryConversionResult result;
    try {
        TMemoryConversionFolders folders(request);
        TShownTexts ui(result.shown);
        const TFolderConversionResult r = runFolderConversion(request.inputs, folders, ui);
        result.outcome = r.outcome;
        result.secondKey = r.secondKey;
        // Outputs are moved out only on a written outcome and before folders is destroyed; other
        // outcomes leave outputs empty.
        if (r.outcome == TConversionOutcome::written) result.outputs = std::move(folders.memoryOutput().files());
    } catch (const std::exception& e) {  // only running out of memory gets here
        result.outcome = TConversionOutcome::error;
        // The exception text is appended as an error after whatever had already been shown.
        result.shown.push_back({zebtext::fromUtf8(e.what()), true});
    }
    return result;
}
