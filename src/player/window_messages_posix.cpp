#include "player/window_messages.h"

void while_answering_window_messages(const std::function<void()>& work) {
    work();
}
