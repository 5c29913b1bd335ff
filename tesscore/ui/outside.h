#pragma once

#include <functional>

class wxTopLevelWindow;

namespace ui {

// Runs close when another X client destroys the window's X window (no window
// manager between them): the window then ends as after a close, instead of GTK
// tearing its widget down under wx. No effect where no such thing can happen.
void OnDestroyedFromOutside(wxTopLevelWindow* window, std::function<void()> close);

}  // namespace ui
