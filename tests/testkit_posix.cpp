#include "testkit_system.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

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

std::vector<std::int64_t> own_thread_ids() {
    std::vector<std::int64_t> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return ids;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ids.push_back(std::atoll(entry->d_name));
    closedir(tasks);
    return ids;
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

bool has_symbolic_links() {
    return true;
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool make_hard_link(const std::string& existing, const std::string& name) {
    return ::link(existing.c_str(), name.c_str()) == 0;
}

const char* text_line_end() {
    return "\n";
}

unsigned ansi_code_page() {
    return 0;
}

bool has_owner_permission_modes() {
    return true;
}

bool has_file_size_limits() {
    return true;
}

struct FileSizeLimit::Saved {
    rlimit limit{};
    void (*handler)(int) = SIG_DFL;
    bool set = false;
};

FileSizeLimit::FileSizeLimit(std::int64_t bytes, bool ends_process)
    : saved(std::make_unique<Saved>()) {
    if (bytes < 0 || getrlimit(RLIMIT_FSIZE, &saved->limit) != 0)
        return;
    // Ignored, the write fails with EFBIG instead of the signal ending the process.
    saved->handler = signal(SIGXFSZ, ends_process ? SIG_DFL : SIG_IGN);
    rlimit limited = saved->limit;
    limited.rlim_cur = rlim_t(bytes);
    saved->set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    if (!saved->set)
        signal(SIGXFSZ, saved->handler);
}

FileSizeLimit::~FileSizeLimit() {
    if (!saved->set)
        return;
    setrlimit(RLIMIT_FSIZE, &saved->limit);
    signal(SIGXFSZ, saved->handler);
}

bool FileSizeLimit::set() const {
    return saved->set;
}

struct WithoutFileOverride::Saved {
    __user_cap_header_struct header{};
    __user_cap_data_struct capabilities[2]{};
    bool dropped = false;
};

WithoutFileOverride::WithoutFileOverride() : saved(std::make_unique<Saved>()) {
    saved->header.version = _LINUX_CAPABILITY_VERSION_3;
    saved->header.pid = 0;
    if (syscall(SYS_capget, &saved->header, saved->capabilities) != 0)
        return;
    __user_cap_data_struct reduced[2] = {saved->capabilities[0], saved->capabilities[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    saved->dropped = syscall(SYS_capset, &saved->header, reduced) == 0;
}

WithoutFileOverride::~WithoutFileOverride() {
    if (saved->dropped)
        syscall(SYS_capset, &saved->header, saved->capabilities);
}

bool WithoutFileOverride::active() const {
    return saved->dropped || geteuid() != 0;
}

bool has_named_pipe_files() {
    return true;
}

SilentPipe::SilentPipe(const std::string& folder) {
    const std::string path = folder + "/silent-pipe.ts";
    if (mkfifo(path.c_str(), 0600) == 0)
        name = path;
}

SilentPipe::~SilentPipe() {
    if (!name.empty())
        ::unlink(name.c_str());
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

bool OneCore::spare_new_threads() {
    // A new thread takes the affinity of the thread that starts it.
    return saved->found && sched_setaffinity(0, sizeof(saved->cores), &saved->cores) == 0;
}

} // namespace testkit::system
