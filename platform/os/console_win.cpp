#include "console.h"

#include "wide.h"

#include <io.h>

#include <algorithm>
#include <string>

namespace os {

namespace {

std::atomic<bool>* interrupted = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The second: the default handler ends the program.
    if (interrupted->load()) return FALSE;
    interrupted->store(true);
    return TRUE;
}

HANDLE console_of(std::FILE* stream) {
    const int fd = _fileno(stream);
    if (fd < 0) return nullptr;
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

}  // namespace

void write(std::FILE* stream, std::string_view utf8) {
    const HANDLE console = console_of(stream);
    const std::wstring text = console ? to_wide(std::string(utf8)) : std::wstring();
    if (!console || (text.empty() && !utf8.empty())) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    // What the C library still holds goes first, so that lines keep their order.
    std::fflush(stream);
    // Older consoles refuse very long writes; a pair of surrogates is never split.
    constexpr size_t chunk = 8192;
    for (size_t at = 0; at < text.size();) {
        size_t n = std::min(chunk, text.size() - at);
        if (n < text.size() - at && IS_HIGH_SURROGATE(text[at + n - 1])) --n;
        DWORD written = 0;
        if (!WriteConsoleW(console, text.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0) return;
        at += written;
    }
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void cancel_on_interrupt(std::atomic<bool>& flag) {
    interrupted = &flag;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace os
