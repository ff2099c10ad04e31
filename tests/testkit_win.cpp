#include "testkit_system.h"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>
#include <wchar.h>

namespace testkit::system {

namespace {

std::wstring wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
    return text;
}

std::string utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return std::string();
    std::string bytes(size_t(length - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

// The command line after the program's name, split off as the C runtime splits argv[0].
const wchar_t* after_program_name(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        return *line ? line + 1 : line;
    }
    while (*line && *line != L' ' && *line != L'\t')
        ++line;
    return line;
}

HANDLE inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

} // namespace

std::int64_t own_process_id() {
    return GetCurrentProcessId();
}

bool process_running(std::int64_t pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::string own_program_path() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return length > 0 && length < std::size(path) ? utf8(path) : std::string();
}

std::vector<std::int64_t> own_thread_ids() {
    std::vector<std::int64_t> ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return ids;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof(thread);
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
        if (thread.th32OwnerProcessID == GetCurrentProcessId())
            ids.push_back(thread.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

std::vector<std::string> own_arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; split && i < count; ++i)
        arguments.push_back(utf8(split[i]));
    LocalFree(split);
    return arguments;
}

int run_instead(const std::string& program, char**) {
    const std::wstring path = wide(program);
    std::wstring line = L"\"" + path + L"\"" + after_program_name(GetCommandLineW());
    // The child ends with this process, also when this one is ended with TerminateProcess.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        return 126;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &child))
        return 127;
    AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(job);
    return int(status);
}

bool same_file_name(const std::string& a, const std::string& b) {
    std::wstring first = wide(a), second = wide(b);
    for (std::wstring* name : {&first, &second})
        for (wchar_t& c : *name)
            if (c == L'/')
                c = L'\\';
    return _wcsicmp(first.c_str(), second.c_str()) == 0;
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
    const std::wstring to = wide(target), at = wide(link);
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const DWORD kind =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
            ? SYMBOLIC_LINK_FLAG_DIRECTORY
            : 0;
    // Without the privilege, Windows 10 in developer mode still makes the link.
    const bool made = CreateSymbolicLinkW(at.c_str(), to.c_str(),
                                          kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
                      CreateSymbolicLinkW(at.c_str(), to.c_str(), kind);
    // Wine says it made one and makes nothing.
    return made && GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool has_symbolic_links() {
    static const bool possible = [] {
        wchar_t folder[MAX_PATH + 1];
        const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
        if (length == 0 || length > MAX_PATH)
            return false;
        const std::string base =
            utf8(folder) + "videotrim-link-" + std::to_string(GetCurrentProcessId());
        const std::wstring file = wide(base + ".txt"), link = wide(base + ".lnk-test");
        const HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(made);
        const bool linked = make_symbolic_link(base + ".txt", base + ".lnk-test");
        DeleteFileW(link.c_str());
        DeleteFileW(file.c_str());
        return linked;
    }();
    return possible;
}

bool make_hard_link(const std::string& existing, const std::string& name) {
    return CreateHardLinkW(wide(name).c_str(), wide(existing).c_str(), nullptr);
}

const char* text_line_end() {
    return "\r\n";
}

unsigned ansi_code_page() {
    return GetACP();
}

bool has_owner_permission_modes() {
    return false;
}

bool has_file_size_limits() {
    return false;
}

struct FileSizeLimit::Saved {};

FileSizeLimit::FileSizeLimit(std::int64_t, bool) {}

FileSizeLimit::~FileSizeLimit() = default;

bool FileSizeLimit::set() const {
    return false;
}

// Windows keeps an administrator to the permissions of a file as it keeps anyone else (under
// wine the runner takes root's override away from the whole run).
struct WithoutFileOverride::Saved {};

WithoutFileOverride::WithoutFileOverride() {}

WithoutFileOverride::~WithoutFileOverride() = default;

bool WithoutFileOverride::active() const {
    return true;
}

bool has_named_pipe_files() {
    return false;
}

SilentPipe::SilentPipe(const std::string&) {}

SilentPipe::~SilentPipe() = default;

struct OneCore::Saved {
    DWORD_PTR cores = 0;
    DWORD_PTR one = 0;
};

OneCore::OneCore() : saved(std::make_unique<Saved>()) {
    DWORD_PTR system_cores = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &saved->cores, &system_cores))
        return;
    for (int c = 0; c < int(sizeof(DWORD_PTR) * 8); ++c)
        if (saved->cores & (DWORD_PTR(1) << c))
            saved->one = DWORD_PTR(1) << c;
}

OneCore::~OneCore() {
    if (saved->one)
        SetProcessAffinityMask(GetCurrentProcess(), saved->cores);
}

bool OneCore::found() const {
    return saved->one != 0;
}

bool OneCore::pin(std::int64_t pid) {
    if (!saved->one)
        return false;
    if (pid == 0)
        return SetProcessAffinityMask(GetCurrentProcess(), saved->one);
    const HANDLE process =
        OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool pinned = SetProcessAffinityMask(process, saved->one);
    CloseHandle(process);
    return pinned;
}

bool OneCore::spare_new_threads() {
    // A new thread takes the process's affinity, and setting the process's sets every thread's:
    // the process gets all cores back, and then each thread that runs now keeps the one.
    if (!saved->one || !SetProcessAffinityMask(GetCurrentProcess(), saved->cores))
        return false;
    const DWORD self = GetCurrentThreadId();
    for (const std::int64_t id : own_thread_ids()) {
        if (DWORD(id) == self)
            continue;
        const HANDLE thread =
            OpenThread(THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION, FALSE, DWORD(id));
        if (!thread)
            return false;
        const bool pinned = SetThreadAffinityMask(thread, saved->one) != 0;
        CloseHandle(thread);
        if (!pinned)
            return false;
    }
    return true;
}

} // namespace testkit::system
