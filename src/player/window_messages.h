// libVLC's Windows video output runs the window it draws in, a child of the program's video
// widget, on a thread of its own, which sends the widget's thread (the GUI thread) messages
// and waits for the answers. A libVLC call that ends the video output waits for that thread:
// made on the GUI thread, it would never return. So such a call runs on a worker while the
// calling thread answers the messages sent to it (on other systems it simply runs).
#pragma once

#include <functional>

void while_answering_window_messages(const std::function<void()>& work);
