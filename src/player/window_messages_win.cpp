#include "player/window_messages.h"

#include <thread>

#include <windows.h>

void while_answering_window_messages(const std::function<void()>& work) {
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) {
        work();
        return;
    }
    std::thread worker([&work, done] {
        work();
        SetEvent(done);
    });
    // Messages sent to this thread are answered while it waits; posted ones wait for the
    // event loop.
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    worker.join();
    CloseHandle(done);
}
