/* Preloaded into a test process (LD_PRELOAD) to take the kernel's random sources away: getrandom()
 * fails with ENOSYS and /dev/urandom does not open (ENOENT); every other file opens as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

ssize_t getrandom(void* buffer, size_t length, unsigned int flags)
{
    (void)buffer;
    (void)length;
    (void)flags;
    errno = ENOSYS;
    return -1;
}

FILE* fopen(const char* path, const char* mode)
{
    typedef FILE* (*fopen_fn)(const char*, const char*);
    static fopen_fn next = NULL;
    if (path != NULL && strcmp(path, "/dev/urandom") == 0) {
        errno = ENOENT;
        return NULL;
    }
    if (next == NULL) next = (fopen_fn)dlsym(RTLD_NEXT, "fopen");
    return next(path, mode);
}
