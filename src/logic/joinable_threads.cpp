#include "logic/joinable_threads.h"

#include <algorithm>

void JoinableThreads::start(std::function<void()> body) {
    reap();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), finished] {
        body();
        finished->store(true);
    });
    threads.push_back(Entry{std::move(thread), std::move(finished)});
}

void JoinableThreads::reap() {
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

void JoinableThreads::join_all() {
    for (Entry& entry : threads)
        entry.thread.join();
    threads.clear();
}

int JoinableThreads::running() const {
    return static_cast<int>(std::count_if(threads.begin(), threads.end(),
                                          [](const Entry& e) { return !e.finished->load(); }));
}
