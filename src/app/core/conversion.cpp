#include "app/core/conversion.h"

#include <unistd.h>

#include "app/core/zebmessages.h"

std::filesystem::path defaultRootStoreFolder()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::path("cacerts");
    return exe.parent_path() / "cacerts";
}

TConversionResult runConversion(const TConversionInputs& inputs, const std::filesystem::path& rootStoreFolder,
                                TConversionUi& ui)
{
    TConversionResult result;
    if (inputs.zebPassword.empty()) {
        ui.showMessage(zebmsg::zebPasswordRequired);
        result.outcome = TConversionOutcome::noPassword;
        return result;
    }
    (void)rootStoreFolder;
    ui.showError(u"The conversion is being built");
    return result;
}
