#include "outside.h"

namespace ui {

// DestroyWindow() acts only in the thread that made the window: no other program can.
void OnDestroyedFromOutside(wxTopLevelWindow*, std::function<void()>) {}

}  // namespace ui
