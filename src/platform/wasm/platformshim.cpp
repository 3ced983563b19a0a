// Two calls of the Linux C library that Emscripten's C library lacks, for the core built as
// WebAssembly (this file is compiled only there).
//
// getrandom draws from getentropy, which the runtime serves from the platform's cryptographic
// generator: crypto.getRandomValues in a browser or worker, the crypto module under node. Where
// neither exists the runtime aborts rather than hand out anything weaker, so the generator's
// kernel source stays a cryptographic one.
//
// sysinfo reports what the runtime knows of the machine (uptime, the module's memory); it is one of
// the system facts mixed into the entropy pool, never its only source.
#include <unistd.h>  // first: Emscripten's sys/random.h uses size_t without defining it

#include <sys/random.h>
#include <sys/sysinfo.h>

#include <emscripten/heap.h>

#include <cerrno>
#include <cstring>
#include <ctime>

extern "C" {

ssize_t getrandom(void* buffer, size_t length, unsigned flags)
{
    (void)flags;  // the platform's generator is always seeded: nothing to wait for
    auto* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const size_t chunk = length - done < 256 ? length - done : 256;  // getentropy's limit
        if (getentropy(out + done, chunk) != 0) {
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += chunk;
    }
    return static_cast<ssize_t>(done);
}

int sysinfo(struct sysinfo* info)
{
    if (info == nullptr) {
        errno = EFAULT;
        return -1;
    }
    std::memset(info, 0, sizeof *info);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    info->uptime = static_cast<unsigned long>(now.tv_sec);
    const size_t heap = emscripten_get_heap_size();
    const size_t used = reinterpret_cast<size_t>(sbrk(0));
    info->totalram = heap;
    info->freeram = used < heap ? heap - used : 0;
    info->procs = 1;
    info->mem_unit = 1;
    return 0;
}

}  // extern "C"
