// The program's launcher. Loading the program's libraries takes tens of milliseconds, during which a
// termination signal would end the process by its default action: the launcher holds SIGTERM, SIGINT
// and SIGHUP back from its first instruction and then loads the program, which takes them up as soon as
// its handlers are in place. A held signal is kept, not lost. It needs nothing but the C library, so that
// it is loaded in a moment.

#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Beside the launcher.
const char kProgram[] = "libvtaTSOSvr.so";
const char kEntry[] = "vtaTSOSvr_Main";
// A program that cannot be loaded has not started.
constexpr int kNotStarted = 1;

} // namespace

int main(int argc, char** argv) {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGHUP);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    signal(SIGPIPE, SIG_IGN);

    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - sizeof kProgram);
    char* const slash = length > 0 ? static_cast<char*>(memrchr(path, '/', size_t(length))) : nullptr;
    if (slash == nullptr) {
        fprintf(stderr, "Cannot find the program's own folder\n");
        return kNotStarted;
    }
    memcpy(slash + 1, kProgram, sizeof kProgram);
    void* const program = dlopen(path, RTLD_NOW);
    if (program == nullptr) {
        fprintf(stderr, "Cannot load the program: %s\n", dlerror());
        return kNotStarted;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(dlsym(program, kEntry));
    if (entry == nullptr) {
        fprintf(stderr, "Cannot start the program: %s\n", dlerror());
        return kNotStarted;
    }
    return entry(argc, argv);
}
