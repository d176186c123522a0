/* Preloaded into pluginval: each time pluginval reports an allocation or a release on the audio thread
   ("!!! WARNING: Illegal ..." on stderr, written from inside its operator new or delete), the call
   stack of that allocation is appended to the file named by DRAVENHOLD_ALLOCATION_STACKS, one
   "=== <warning>" line and then one line per frame (binary(+offset)). That tells whose code allocated:
   the plug-in's binary, or the host code around it inside pluginval.
   Nothing here allocates: the report is written while allocations are forbidden. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef size_t (*fwrite_function)(const void*, size_t, size_t, FILE*);

static fwrite_function real_fwrite;
static const char* stacks_path;
static __thread int reporting;

/* backtrace() loads the unwinder the first time it runs, which allocates: do that here, at load. */
__attribute__((constructor)) static void prepare(void)
{
    void* frame[1];
    real_fwrite = (fwrite_function) dlsym(RTLD_NEXT, "fwrite");
    stacks_path = getenv("DRAVENHOLD_ALLOCATION_STACKS");
    backtrace(frame, 1);
}

static void report(const char* text, size_t length)
{
    static const char marker[] = "!!! WARNING: Illegal ";
    void* frames[64];
    int count, fd;

    if (stacks_path == NULL || reporting || length < sizeof marker - 1 || memcmp(text, marker, sizeof marker - 1) != 0)
        return;

    reporting = 1;
    count = backtrace(frames, 64);
    fd = open(stacks_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
        (void) !write(fd, "=== ", 4);
        (void) !write(fd, text, length);
        if (text[length - 1] != '\n')
            (void) !write(fd, "\n", 1);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    reporting = 0;
}

/* The standard error stream writes each piece of a message through fwrite. */
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    if (real_fwrite == NULL)
        real_fwrite = (fwrite_function) dlsym(RTLD_NEXT, "fwrite");
    if (stream == stderr)
        report((const char*) data, size * count);
    return real_fwrite(data, size, count, stream);
}
