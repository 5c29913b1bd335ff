// The main window's Windows-only hook.
#include "mywin.h"

#include <wx/msw/wrapwin.h>

// On a restore wx gives the focus back to where it was at the window's last
// deactivation. From a minimised window that is right (the focus is gone then),
// but from a maximised one it may be a screen hidden since, and the focus would
// land on the frame itself: the focus of now is the one to keep. (Wine sends a
// restore of its own when a maximised window is resized, as present() does:
// tests/windows/restore.cpp.)
WXLRESULT Mywin::MSWWindowProc(WXUINT message, WXWPARAM wParam, WXLPARAM lParam) {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) DoSaveLastFocus();
    return wxFrame::MSWWindowProc(message, wParam, lParam);
}
