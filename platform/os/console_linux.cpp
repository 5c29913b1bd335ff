#include "console.h"

#include <csignal>

#include <unistd.h>

namespace os {

namespace {

std::atomic<bool>* interrupted = nullptr;

void on_interrupt(int) {
    interrupted->store(true);
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void write(std::FILE* stream, std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stream); }

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

void cancel_on_interrupt(std::atomic<bool>& flag) {
    interrupted = &flag;
    struct sigaction a{};
    a.sa_handler = on_interrupt;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace os
