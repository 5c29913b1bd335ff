// What is my IP: the wait screen over the report's worker.
#include "../mywin.h"
#include "../workers.h"

#include <appstate.h>
#include <ipreport.h>

#include <wx/gauge.h>
#include <wx/timer.h>
#include <wx/translation.h>

void Mywin::ip() {
    waitscreen(_("Getting Information..."),
               // TRANSLATORS: the name of the wait screen's progress bar, as a screen reader reads it.
               _("Looking up Information."), &Mywin::perc);
    // This wait ends at a progress of 100, not at the result alone.
    tesscore::start_worker([this, context = context()] { doip(context); },
                           [] {
                               tesscore::publish_unexpected_failure();
                               g.message.store(100);
                           });
}

void Mywin::perc() {
    dtimer->Stop();
    const double percent = g.message.load().number();
    progress->SetValue(static_cast<int>(percent));
    if (!(g.message == 100)) {
        dtimer->Start(500);
        return;
    }
    g.message.store(0);
    progress = nullptr;
    dropscreen(panel2);
    // The report stays in showinfo until Back clears it.
    const appstate::Value report = g.showinfo.load();
    show_data(report.is_lines() ? report.lines() : appstate::Lines{});
}

void Mywin::doip(const tools::Context& context) {
    const auto outcome = tools::ip::run(context, [](int percent) { g.message.store(percent); });
    g.showinfo.store(outcome.lines);
    g.message.store(100);
}
