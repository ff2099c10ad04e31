#include "testkit_system.h"

#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>

namespace testkit::system {

std::int64_t own_process_id() {
    return getpid();
}

bool process_running(std::int64_t pid) {
    return ::kill(pid_t(pid), 0) == 0;
}

std::string own_program_path() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

std::vector<std::string> own_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

int run_instead(const std::string& program, char** argv) {
    argv[0] = const_cast<char*>(program.c_str());
    execv(program.c_str(), argv);
    return 127;
}

bool same_file_name(const std::string& a, const std::string& b) {
    return a == b;
}

struct OneCore::Saved {
    cpu_set_t cores;
    cpu_set_t one;
    bool found = false;
};

OneCore::OneCore() : saved(std::make_unique<Saved>()) {
    if (sched_getaffinity(0, sizeof(saved->cores), &saved->cores) != 0)
        return;
    int core = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &saved->cores))
            core = c;
    if (core < 0)
        return;
    CPU_ZERO(&saved->one);
    CPU_SET(core, &saved->one);
    saved->found = true;
}

OneCore::~OneCore() {
    if (saved->found)
        sched_setaffinity(0, sizeof(saved->cores), &saved->cores);
}

bool OneCore::found() const {
    return saved->found;
}

bool OneCore::pin(std::int64_t pid) {
    return saved->found && sched_setaffinity(pid_t(pid), sizeof(saved->one), &saved->one) == 0;
}

} // namespace testkit::system
