// A program the tests start. Copied into a folder under the name ffmpeg (testkit::FfmpegLog),
// it records the arguments of every run in that folder, waits while one of them names a source
// a test holds back (testkit::HeldSource), and then runs the real ffmpeg, whose path the folder
// holds, with the very arguments it got. "testkit_helper busy PID" keeps a core busy for as
// long as the process PID runs (testkit::BusyCore).
#include "testkit_system.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int keep_busy(std::int64_t pid) {
    volatile unsigned long spins = 0;
    while (testkit::system::process_running(pid)) {
        const auto until = std::chrono::steady_clock::now() + 20ms;
        while (std::chrono::steady_clock::now() < until)
            spins = spins + 1;
    }
    return 0;
}

// Runs follow one another, so the count of earlier records numbers the next one.
void record(const fs::path& runs, const std::vector<std::string>& arguments) {
    const auto count = std::distance(fs::directory_iterator(runs), fs::directory_iterator());
    char name[16];
    std::snprintf(name, sizeof(name), "%06ld", long(count));
    std::string bytes;
    for (const std::string& argument : arguments)
        bytes += argument + '\0';
    write_file(runs / (std::string(name) + ".part"), bytes);
    fs::rename(runs / (std::string(name) + ".part"), runs / name);
}

// While a gate in the held folder names one of the arguments, its test holds that source
// back: the run says it has begun and waits until the gate is gone (ten minutes at most).
void wait_while_held(const fs::path& held, const std::vector<std::string>& arguments) {
    std::error_code error;
    for (const fs::directory_entry& gate : fs::directory_iterator(held, error)) {
        if (gate.path().extension() == ".reading")
            continue;
        const std::string source = contents(gate.path());
        bool named = false;
        for (const std::string& argument : arguments)
            named = named || testkit::system::same_file_name(argument, source);
        if (!named)
            continue;
        write_file(fs::path(gate.path()) += ".reading", std::string());
        const auto limit = std::chrono::steady_clock::now() + 10min;
        while (fs::exists(gate.path(), error) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(5ms);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = testkit::system::own_arguments(argc, argv);
    if (arguments.size() == 2 && arguments[0] == "busy")
        return keep_busy(std::atoll(arguments[1].c_str()));
    const fs::path folder = fs::u8path(testkit::system::own_program_path()).parent_path();
    const std::string real = contents(folder / "real");
    if (real.empty()) {
        std::fprintf(stderr, "testkit_helper: no real ffmpeg named beside it\n");
        return 2;
    }
    record(folder / "runs", arguments);
    wait_while_held(folder / "held", arguments);
    return testkit::system::run_instead(real, argv);
}
