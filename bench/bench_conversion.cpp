// One whole conversion of the chain-163 key folder, and the parts it splits into.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "app/core/certchain.h"
#include "app/core/conversion.h"
#include "app/core/keycontainer.h"
#include "app/core/zebfiles.h"
#include "pkcs/pkcs8v3.h"
#include "x509/x509certificateunitv3.h"

namespace fs = std::filesystem;

namespace {

// Opens the key container and also serves as the conversion password; every benchmark in this file
// uses this one value.
const std::u16string kPassword = u"Тест-pass1";

fs::path sampleFolder()
{
    // Built once per process on first call, under a name holding the process id. Later calls
    // return the same path, so only the first benchmark that touches it pays for the copy.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zeb-bench-" + std::to_string(::getpid()));
        // Clears a leftover folder of the same name so the recursive copy does not meet existing
        // files.
        fs::remove_all(d);
        fs::copy(fs::path(ZEB_TEST_DATA_DIR) / "keys/chain-163", d, fs::copy_options::recursive);
        fs::remove(d / "expected.json");
        return d;
    }();
    return dir;
}

class TSilentUi : public TConversionUi {
public:
    // Answers every folder prompt with the sample copy, so runConversion never waits for a person.
    std::optional<fs::path> chooseFolder(const std::u16string&) override { return sampleFolder(); }
    void showMessage(const std::u16string&) override {}
    // Records that an error was shown; plain messages are dropped.
    void showError(const std::u16string&) override { failed = true; }
    bool failed = false;
};

void BM_WholeConversion(benchmark::State& state)
{
    TConversionInputs in;
    // Set once outside the loop, while each iteration gets a fresh TSilentUi so no UI state
    // carries over between runs.
    in.zebPassword = TSecurePassword(kPassword);
    for (auto _ : state) {
        TSilentUi ui;
        // The store argument names a path that does not exist; unlike BM_ConversionRootInStore,
        // the folder given here still holds root.cer.
        auto r = runConversion(in, "/nonexistent", ui);
        // Any outcome other than written marks the run as failed with an error instead of
        // reporting a time.
        if (r.outcome != TConversionOutcome::written) state.SkipWithError("conversion failed");
    }
}
// Reports wall time, with CPU time summed over every thread of the process.
BENCHMARK(BM_WholeConversion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The key folder without its root, and a root store holding either the root alone (0) or the
// authorities' bundle: 500 other self-signed authorities, then the root (1).
fs::path folderWithoutRoot()
{
    // Made once from sampleFolder's copy with root.cer removed, so the root is present only in the
    // store passed alongside it.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("zeb-bench-noroot-" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::copy(sampleFolder(), d, fs::copy_options::recursive);
        fs::remove(d / "root.cer");
        return d;
    }();
    return dir;
}

fs::path rootStore(bool bundle)
{
    // One folder per variant and process, e.g. bundle true gives zeb-bench-store-1-<pid> holding
    // authorities.p7b. It is filled only when absent, so repeated calls reuse it.
    const fs::path d = fs::temp_directory_path() / ("zeb-bench-store-" + std::to_string(bundle) + "-" + std::to_string(::getpid()));
    if (!fs::exists(d)) {
        fs::create_directories(d);
        if (bundle) fs::copy_file(fs::path(ZEB_TEST_DATA_DIR) / "certforms/authorities.p7b", d / "authorities.p7b");
        else fs::copy_file(sampleFolder() / "root.cer", d / "root.cer");
    }
    return d;
}

class TFolderUi : public TSilentUi {
public:
    std::optional<fs::path> chooseFolder(const std::u16string&) override { return folderWithoutRoot(); }
};

void BM_ConversionRootInStore(benchmark::State& state)
{
    // range(0) 0 gives the store holding root.cer alone, 1 the authorities bundle.
    const fs::path store = rootStore(state.range(0) != 0);
    TConversionInputs in;
    in.zebPassword = TSecurePassword(kPassword);
    for (auto _ : state) {
        TFolderUi ui;
        auto r = runConversion(in, store, ui);
        if (r.outcome != TConversionOutcome::written) state.SkipWithError("conversion failed");
    }
}
BENCHMARK(BM_ConversionRootInStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FindChainRootInStore(benchmark::State& state)
{
    const fs::path store = rootStore(state.range(0) != 0);
    // The container is decoded once, outside the timed loop, so only the chain search is measured.
    const auto file = readWholeFile(sampleFolder() / "key-6.dat");
    std::vector<uint8_t> k1, k2;
    int l1 = 0, l2 = 0;
    DecodeKeyContainer(kPassword, kPassword, file, k1, l1, k2, l2);
    // The decoder reports the first key's length separately in l1, so k1 is cut to that length
    // before use.
    k1.resize(static_cast<size_t>(l1));
    for (auto _ : state) {
        TCertificateChain chain;
        if (FindCertificateChain(folderWithoutRoot(), store, kPassword, k1, chain) != TChainSearchOutcome::found) {
            state.SkipWithError("chain not found");
            break;
        }
    }
}
BENCHMARK(BM_FindChainRootInStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ContainerKey(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(containerKey(kPassword));
}
BENCHMARK(BM_ContainerKey)->Unit(benchmark::kMillisecond);

void BM_DecodeKeyContainer(benchmark::State& state)
{
    const auto file = readWholeFile(sampleFolder() / "key-6.dat");
    for (auto _ : state) {
        std::vector<uint8_t> k1, k2;
        int l1 = 0, l2 = 0;
        benchmark::DoNotOptimize(DecodeKeyContainer(kPassword, kPassword, file, k1, l1, k2, l2));
    }
}
BENCHMARK(BM_DecodeKeyContainer)->Unit(benchmark::kMillisecond);

void BM_Pbkdf2_10000(benchmark::State& state)
{
    Pbkdfua kdf;
    std::vector<uint8_t> out;
    for (auto _ : state) kdf.derivekeydata(kPassword, out);
}
BENCHMARK(BM_Pbkdf2_10000)->Unit(benchmark::kMillisecond);

void BM_FindAndCheckChain(benchmark::State& state)
{
    const auto file = readWholeFile(sampleFolder() / "key-6.dat");
    std::vector<uint8_t> k1, k2;
    int l1 = 0, l2 = 0;
    DecodeKeyContainer(kPassword, kPassword, file, k1, l1, k2, l2);
    k1.resize(static_cast<size_t>(l1));
    for (auto _ : state) {
        TCertificateChain chain;
        if (FindCertificateChain(sampleFolder(), "/nonexistent", kPassword, k1, chain) != TChainSearchOutcome::found) {
            state.SkipWithError("chain not found");
            break;
        }
        // Slots 0 to 2 hold the chain's three certificates in the order CheckCertificateChain
        // receives them.
        const TX509Certificate* members[3] = {chain.slots[0].certificate.get(), chain.slots[1].certificate.get(),
                                              chain.slots[2].certificate.get()};
        benchmark::DoNotOptimize(CheckCertificateChain(members, 3));
    }
}
BENCHMARK(BM_FindAndCheckChain)->Unit(benchmark::kMillisecond);

void BM_CheckChainOnly(benchmark::State& state)
{
    std::vector<std::unique_ptr<TX509Certificate>> certs;
    // The same three certificates as the chain slots above, loaded once in that order, so only the
    // check itself is timed.
    for (const char* f : {"petrenko.cer", "ca.cer", "root.cer"})
        certs.push_back(std::make_unique<TX509Certificate>(readWholeFile(sampleFolder() / f), 0));
    const TX509Certificate* members[3] = {certs[0].get(), certs[1].get(), certs[2].get()};
    for (auto _ : state) benchmark::DoNotOptimize(CheckCertificateChain(members, 3));
}
BENCHMARK(BM_CheckChainOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
