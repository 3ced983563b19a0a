// Replays every file of a corpus folder (or the files named) through the fuzz harness.
// A path that does not exist, or a run that replays no input at all, is a failure: a corpus that
// moved or emptied must not turn the replay test into a run that checks nothing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void runFile(const std::filesystem::path& p, int& count)
{
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
}

int main(int argc, char** argv)
{
    int count = 0;
    int missing = 0;
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p))
                if (e.is_regular_file())
                    runFile(e.path(), count);
        } else if (std::filesystem::exists(p)) {
            runFile(p, count);
        } else {
            std::printf("%s: not found\n", p.string().c_str());
            ++missing;
        }
    }
    std::printf("replayed %d inputs\n", count);
    if (count == 0) std::printf("no input replayed\n");
    return missing == 0 && count > 0 ? 0 : 1;
}
