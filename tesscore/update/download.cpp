// The update download: a gauge screen and one chunk of the installer per tick.
#include "../mywin.h"
#include "../net.h"
#include "../tesscore.h"
#include "../ui/accessible.h"

#include <appstate.h>
#include <update.h>
#include <utf8.h>

#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace tesscore {
std::function<bool(const std::string&)> open_file = [](const std::string& path) {
    return wxLaunchDefaultApplication(wxString::FromUTF8(path));
};
}

namespace {

void inform(const wxString& text, const wxString& caption) { wxMessageBox(text, caption, wxOK | wxICON_INFORMATION); }

std::shared_ptr<update::Download> transfer() { return std::static_pointer_cast<update::Download>(g.urldata); }
std::shared_ptr<std::ofstream> output() { return std::static_pointer_cast<std::ofstream>(g.openfile); }

std::string installer_address(const std::string& version) {
    return update::installer_url(g.services.maker_https, version);
}

// The signature that the maker's site publishes beside the installer holds for
// the file under the configured key.
bool signed_by_maker(const std::string& path, const std::string& version) {
    if (g.services.update_pubkey.empty()) return false;
    try {
        http::Options o = tesscore::http_options();
        o.total_timeout = o.connect_timeout + o.stall_timeout;
        const std::string sig = update::fetch_small(update::signature_url(installer_address(version)), o,
                                                    update::signature_cap);
        return update::verify_file(path, sig, g.services.update_pubkey);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void Mywin::update(const std::string& new_version) {
    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    auto* vbox = new wxBoxSizer(wxVERTICAL);
    auto* hbox = new wxBoxSizer(wxHORIZONTAL);
    ui::SetScreenName(panel, "Downloading Update.");
    auto* label = new wxStaticText(panel, -1, "Downloading Update.");
    version = new_version;
    hbox->Add(label, 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    progress = new wxGauge(panel, wxID_ANY, 100);
    ui::SetAccessibleName(progress, "Download Progress");
    ui::MakeFocusable(progress);
    progress->SetFocus();
    hbox->Add(progress, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    vbox->Add(hbox);
    panel->SetSizer(vbox);

    try {
        http::Options o = tesscore::http_options();
        // An installer takes as long as it takes; only a stalled transfer ends it.
        o.total_timeout = 0;
        o.max_body = 0;
        auto download = std::make_shared<update::Download>(installer_address(version), o);
        g.urlfile = download;
        const std::string path = update::installer_path(g.downloads, version);
        std::filesystem::create_directories(utf8::to_path(g.downloads));
        auto file = std::make_shared<std::ofstream>(utf8::to_path(path), std::ios::binary | std::ios::trunc);
        if (!*file) throw update::Error("cannot write " + path);
        g.openfile = file;
        g.file_size = download->size();
        g.file_size_dl = 0;
        g.urldata = download;
    } catch (const std::exception&) {
        g.urldata.reset();
        g.openfile.reset();
        g.urlfile.reset();
        inform("Unable to download update.", "Error.");
        progress = nullptr;
        panel->Destroy();
        panel = nullptr;
        mainscreen();
        return;
    }
    newtimer(&Mywin::download_update);
    dtimer->Start(500);
    present();
}

void Mywin::download_update() {
    dtimer->Stop();
    std::string chunk;
    try {
        chunk = transfer()->next();
    } catch (const std::exception&) {
        finishupdate(false);
        return;
    }
    if (chunk.empty()) {
        finishupdate(true);
        return;
    }
    g.file_size_dl += static_cast<std::int64_t>(chunk.size());
    std::ofstream& file = *output();
    file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    file.flush();
    if (!file) {
        file.close();
        g.openfile.reset();
        inform("Unable to write to file.", "Error!");
        closeme();
        return;
    }
    if (g.file_size > 0) {
        const int percent = static_cast<int>(static_cast<double>(g.file_size_dl) / static_cast<double>(g.file_size) * 100.0);
        progress->SetValue(std::min(percent, 100));
    } else {
        // No size announced: the gauge shows that something moves.
        progress->Pulse();
    }
    Refresh();
    dtimer->Start(500);
}

void Mywin::backtomenu() {
    // The menu's update check may start a new download, whose timer replaces
    // dtimer: that must not happen inside dtimer's own tick.
    CallAfter([this] { mainscreen(); });
}

void Mywin::finishupdate(bool exhausted) {
    if (auto file = output()) file->close();
    g.openfile.reset();
    if (auto download = transfer()) download->close();
    g.urldata.reset();
    g.urlfile.reset();

    progress = nullptr;
    if (panel) panel->Destroy();
    panel = nullptr;

    const bool complete = exhausted && (g.file_size == 0 || g.file_size_dl == g.file_size);
    if (!complete) {
        inform("Unable to download update.", "Error.");
        backtomenu();
        return;
    }
    const std::string path = update::installer_path(g.downloads, version);
    // Downloaded code runs only with the maker's signature on it.
    if (!signed_by_maker(path, version)) {
        std::error_code ec;
        std::filesystem::remove(utf8::to_path(path), ec);
        inform("The downloaded update could not be verified, so it was not opened.", "Error.");
        backtomenu();
        return;
    }
    inform("The download is now complete. We will now launch the installer for you and exit the program.",
           "Success!");
    if (!tesscore::open_file(path)) throw update::Error("the installer could not be opened");
    closeme();
}
