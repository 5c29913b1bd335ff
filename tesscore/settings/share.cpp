// Sharing a result to Twitter.
#include "../mywin.h"

#include <wx/msgdlg.h>

void Mywin::cshare() {
    // Posting needs the X API client, which this build does not have yet.
    wxMessageBox("Sharing to twitter is not available in this version.", "Error.", wxOK | wxICON_INFORMATION);
}

void Mywin::twitter() {
    // Authorising needs the X API client, which this build does not have yet.
    wxMessageBox("Authorising to twitter is not available in this version.", "Error.", wxOK | wxICON_INFORMATION);
}
