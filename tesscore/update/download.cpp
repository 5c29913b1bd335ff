// The update download: a gauge screen filled by ticks that write what the
// transfer's own thread has received, then the checks and the open action.
#include "installer.h"

#include "../mywin.h"
#include "../ui/accessible.h"
#include "../ui/inform.h"

#include <appstate.h>
#include <context.h>
#include <files.h>
#include <update.h>
#include <utf8.h>

#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/translation.h>

#include <algorithm>

using ui::inform;

namespace {

// Each time a download ends without an installer.
wxString unable() { return _("Unable to download update."); }

std::string installer_address(const std::string& version) {
    return update::installer_url(g.services.maker_https, version);
}

bool verified(const tesscore::UpdateDownload& d, const std::string& path) {
    return !d.signature_failed &&
           update::installer_verified(path, d.signature_text, g.services.update_pubkey, d.name);
}

}  // namespace

tesscore::UpdateDownload::~UpdateDownload() {
    if (file.is_open()) file.close();
    update::remove_file(part);
    if (!kept) update::remove_file(ready);
}

void Mywin::update(const std::string& new_version) {
    panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    auto* vbox = new wxBoxSizer(wxVERTICAL);
    auto* hbox = new wxBoxSizer(wxHORIZONTAL);
    const wxString name = _("Downloading Update.");
    ui::SetScreenName(panel, name);
    auto* label = new wxStaticText(panel, -1, name);
    version = new_version;
    hbox->Add(label, 0, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    // TRANSLATORS: the name of the download's progress bar, as a screen reader reads it.
    progress = ui::NewFocusGauge(panel, _("Download Progress"), label);
    progress->SetFocus();
    hbox->Add(progress, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
    vbox->Add(hbox);
    panel->SetSizer(vbox);

    try {
        auto d = std::make_unique<tesscore::UpdateDownload>();
        d->version = version;
        d->name = update::installer_name(version);
        update::make_folders(g.downloads, g.updates);
        d->saved = update::installer_path(g.downloads, version);
        d->ready = update::installer_path(g.updates, version);
        d->part = d->ready + ".part";
        d->file.open(utf8::to_path(d->part), std::ios::binary | std::ios::trunc);
        if (!d->file) throw update::Error("cannot write " + d->part);
        // Both transfers start now and run on their own; the ticks only collect.
        const http::Options o = tools::http_options(context());
        d->transfer = std::make_unique<update::Download>(installer_address(version), o, false,
                                                         hooks.installer_limits);
        if (!g.services.update_pubkey.empty()) {
            update::Download::Limits small = hooks.installer_limits;
            small.max_size = static_cast<std::int64_t>(update::signature_cap);
            d->signature = std::make_unique<update::Download>(
                update::signature_url(installer_address(version)), o, false, small);
        } else {
            d->signature_failed = true;  // no key: nothing is ever opened
        }
        download = std::move(d);
    } catch (const std::exception&) {
        download.reset();
        inform(unable(), _("Error."));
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
    tesscore::UpdateDownload& d = *download;
    // The signature comes beside the installer; a failure of it only means no open.
    if (d.signature && !d.signature_failed) {
        try {
            d.signature_text += d.signature->take(update::signature_cap);
            if (d.signature->ended()) d.signature.reset();
        } catch (const std::exception&) {
            d.signature_failed = true;
            d.signature.reset();
        }
    }
    std::string chunk;
    try {
        chunk = d.transfer->take(update::chunk_size);
    } catch (const update::Stalled&) {
        return finishupdate(Ending::stalled);
    } catch (const std::exception&) {
        return finishupdate(Ending::broken);
    }
    if (!chunk.empty()) {
        if (d.file_size == 0) d.file_size = d.transfer->size();
        d.file_size_dl += static_cast<std::int64_t>(chunk.size());
        d.file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        d.file.flush();
        if (!d.file) {
            d.file.close();
            inform(_("Unable to write to file."), _("Error!"));
            closeme();
            return;
        }
        if (d.file_size > 0) {
            const int percent =
                static_cast<int>(static_cast<double>(d.file_size_dl) / static_cast<double>(d.file_size) * 100.0);
            progress->SetValue(std::min(percent, 100));
        } else {
            // No size announced: the gauge shows that something moves.
            progress->Pulse();
        }
        Refresh();
    } else if (d.transfer->ended() && !d.signature) {
        return finishupdate(Ending::exhausted);
    }
    dtimer->Start(500);
}

void Mywin::refuse(const tesscore::UpdateDownload& d) {
    // Offered again, it would come back the same way: not before the next start.
    refused_version = d.version;
    inform(_("The downloaded update could not be verified, so it was not opened."), _("Error."));
    backtomenu();
}

void Mywin::backtomenu() {
    // The menu's update check may start a new download, whose timer replaces
    // dtimer: that must not happen inside dtimer's own tick.
    CallAfter([this] { mainscreen(); });
}

void Mywin::finishupdate(Ending how) {
    // Whatever happens now, this download is over: its partial file goes with it.
    const std::unique_ptr<tesscore::UpdateDownload> d = std::move(download);
    d->file.close();
    d->transfer.reset();
    d->signature.reset();

    progress = nullptr;
    if (panel) panel->Destroy();
    panel = nullptr;

    if (how == Ending::stalled) {
        inform(_("The download of the update stopped. Please try again later."), _("Error."));
        backtomenu();
        return;
    }
    if (how != Ending::exhausted || (d->file_size != 0 && d->file_size_dl != d->file_size)) {
        inform(unable(), _("Error."));
        backtomenu();
        return;
    }
    // Downloaded code runs only with the maker's signature on it, for this very file name.
    if (!verified(*d, d->part)) return refuse(*d);
    try {
        update::keep(d->part, d->ready, d->saved);
    } catch (const std::exception&) {
        inform(unable(), _("Error."));
        backtomenu();
        return;
    }
    inform(_("The download is now complete. We will now launch the installer for you and exit the program."),
           _("Success!"));
    // What is opened is the file checked, from the folder only this user can
    // write; the box may have stood for long, so it is checked again right now.
    if (!verified(*d, d->ready)) {
        update::remove_file(d->saved);
        return refuse(*d);
    }
    d->kept = hooks.open_file(d->ready);
    if (!d->kept) {
        // TRANSLATORS: %s is the path of the saved installer.
        inform(wxString::Format(_("The installer could not be opened. It has been saved as %s."),
                                wxString::FromUTF8(d->saved)),
               _("Error."));
        backtomenu();
        return;
    }
    closeme();
}
