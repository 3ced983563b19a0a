#pragma once
// The folders of a conversion on disk, for the window and the command line: bounded reads of the key
// file and the certificates, the "mykeys" folder beside them, and the set of new files written there
// all-or-nothing under the folder's lock (app/core/zebfiles.h does the file work).
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/keyfolder.h"
#include "app/core/zebfiles.h"

// A folder on disk; a missing one has no files and cannot be used as the key folder.
class TDiskFolder : public TInputFolder {
public:
    explicit TDiskFolder(std::filesystem::path folder) : ffolder(std::move(folder)) {}
    const std::filesystem::path& path() const { return ffolder; }

    std::u16string unusableReason() const override;
    std::vector<std::string> fileNames() const override;
    TFileReadStatus read(const std::string& name, std::size_t maxBytes, TSecureBytes& out, int& error) const override;
    std::u16string fileText(const std::string& name) const override;  // the full path
    std::filesystem::path pathOf(const std::string& name) const;

private:
    std::filesystem::path ffolder;
};

// Root store folders on disk, in order, as the workflow takes them.
class TDiskRootStores {
public:
    explicit TDiskRootStores(std::span<const std::filesystem::path> folders);
    TDiskRootStores(const TDiskRootStores&) = delete;
    TDiskRootStores& operator=(const TDiskRootStores&) = delete;
    std::span<const TInputFolder* const> folders() const { return fpointers; }

private:
    std::vector<TDiskFolder> ffolders;
    std::vector<const TInputFolder*> fpointers;
};

// An output folder on disk; created when it is prepared, written with writeFileSet.
class TDiskOutputFolder : public TOutputFolder {
public:
    TDiskOutputFolder(std::filesystem::path folder, const TWriteOptions& options)
        : ffolder(std::move(folder)), foptions(options)
    {
    }
    const std::filesystem::path& path() const { return ffolder; }

    std::u16string prepare() override;
    TOutputWriteResult write(std::span<const TNamedOutput> files) override;
    std::u16string fileText(const std::string& name) const override;  // the full path
    std::u16string placeText() const override;
    std::filesystem::path pathOf(const std::string& name) const;

private:
    std::filesystem::path ffolder;
    TWriteOptions foptions;
};

// The folders of a conversion on disk: the key folder the user chooses, its "mykeys" sub-folder for
// the new files, and the given root store folders.
class TDiskConversionFolders : public TConversionFolders {
public:
    TDiskConversionFolders(std::span<const std::filesystem::path> rootStoreFolders, const TWriteOptions& options)
        : froots(rootStoreFolders), foptions(options)
    {
    }
    bool open(TConversionUi& ui) override;
    const TInputFolder& keyFolder() const override { return *fkey; }
    std::span<const TInputFolder* const> rootStores() const override { return froots.folders(); }
    TOutputFolder& outputFolder() override { return *foutput; }
    const TDiskOutputFolder& diskOutputFolder() const { return *foutput; }

private:
    TDiskRootStores froots;
    TWriteOptions foptions;
    std::optional<TDiskFolder> fkey;
    std::optional<TDiskOutputFolder> foutput;
};
