// What the test kit needs of the operating system, in plain C++ so that the helper program
// (testkit_helper.cpp) shares it: one implementation per platform, chosen by the build
// (testkit_posix.cpp, testkit_win.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testkit::system {

// For the few expectations of the tests that differ on Windows.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::int64_t own_process_id();
// Whether the process of that id still runs.
bool process_running(std::int64_t pid);
// This program's own file.
std::string own_program_path();

// The arguments after the program's name as the program was given them: a POSIX program's
// bytes; on Windows its command line split as ffmpeg splits it, in UTF-8.
std::vector<std::string> own_arguments(int argc, char** argv);

// Runs program with this process's arguments after its name, unchanged (on Windows the very
// command line this process got), and gives its exit status. On POSIX the process becomes the
// program; on Windows the program is a child that ends when this process is ended.
int run_instead(const std::string& program, char** argv);

// Whether two argument texts name the same file as the system compares names.
bool same_file_name(const std::string& a, const std::string& b);

// The ids of this process's threads now.
std::vector<std::int64_t> own_thread_ids();

// Whether symbolic links can be made here (Windows makes them only with a privilege or in
// developer mode; wine makes none).
bool has_symbolic_links();

// A symbolic link at link to target (a file or a folder; on Windows a real link, not a shell
// shortcut as QFile::link makes), and a second name for an existing file. Paths in the
// bytes own_arguments gives.
bool make_symbolic_link(const std::string& target, const std::string& link);
bool make_hard_link(const std::string& existing, const std::string& name);

// How this system's programs end the lines of a text file: CR LF on Windows.
const char* text_line_end();

// Windows' ANSI code page, in which programs write 8-bit text (936 for GBK, 1252 for Western
// Europe); 0 on POSIX, where names are bytes that the locale (UTF-8) spells.
unsigned ansi_code_page();

// Whether a file's or a folder's permissions can keep its owner from reading it or writing in
// it, as POSIX modes do (Windows' read-only attribute keeps no one out of a folder, and Qt sets
// nothing else there).
bool has_owner_permission_modes();

// Whether the system can limit the size of the files a process writes (ulimit -f).
bool has_file_size_limits();

// For its lifetime, writes that would take a file of this process beyond bytes fail, as on a
// full disk; a negative size sets no limit. With ends_process, such a write ends the process,
// as under a shell's ulimit -f, unless the writer holds the signal back. set() tells whether
// the limit holds.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::int64_t bytes, bool ends_process = false);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const;

  private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};

// Takes away, from the calling thread only, an administrator's power to read and write past
// file permissions (root's), so that a mode the owner may not use really keeps the process
// out, as it keeps out anyone else. Given back at the end of the scope. active() tells whether
// the process is now kept out.
class WithoutFileOverride {
  public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;
    bool active() const;

  private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};

// Whether a file name can reach a named pipe (a FIFO on POSIX; Windows' pipes live outside the
// file system, and the program looks at a source's file before it runs ffprobe on it).
bool has_named_pipe_files();

// A named pipe that nobody writes, in folder: a reader of path() waits for bytes that never
// come, for as long as the pipe lives. path() is empty where none could be made.
class SilentPipe {
  public:
    explicit SilentPipe(const std::string& folder);
    ~SilentPipe();
    SilentPipe(const SilentPipe&) = delete;
    SilentPipe& operator=(const SilentPipe&) = delete;
    const std::string& path() const { return name; }

  private:
    std::string name;
};

// The last core this process may run on, to which this process and others are pinned until
// it is destroyed, when this process gets all its cores back.
class OneCore {
  public:
    OneCore();
    ~OneCore();
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    bool found() const;
    // pid 0 is this process.
    bool pin(std::int64_t pid);
    // Threads that the calling thread starts from now on run on every core again; the threads
    // of this process that run now stay on the one.
    bool spare_new_threads();

  private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};

} // namespace testkit::system
