// Joinable worker threads owned by the window: started, reaped once finished, and all joined
// before the window goes away. Never detached.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

class JoinableThreads {
  public:
    JoinableThreads() = default;
    JoinableThreads(const JoinableThreads&) = delete;
    JoinableThreads& operator=(const JoinableThreads&) = delete;
    ~JoinableThreads() { join_all(); }

    // Joins the threads that have finished, then starts body on a new thread.
    void start(std::function<void()> body);
    // Joins the threads whose body has returned; never blocks on a running one.
    void reap();
    // Waits for every thread.
    void join_all();
    // Threads whose body has not yet returned.
    int running() const;
    // Threads started and not yet joined.
    int held() const { return static_cast<int>(threads.size()); }

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Touched only by the thread that owns the list (the GUI thread).
    std::list<Entry> threads;
};
