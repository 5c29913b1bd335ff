// Speed Test: the test on a worker thread behind the wait screen.
#include "../mywin.h"
#include "../workers.h"

#include <appstate.h>
#include <messages.h>
#include <speedreport.h>

void Mywin::dospeedtest() { begintest(); }

void Mywin::begintest() {
    tesscore::start_worker([this] { dotest(); });
    waitforinfo();
}

void Mywin::dotest() {
    g.message.store(0);
    const auto results = speedreport::run([](int percent) { g.message.store(percent); },
                                          [](std::shared_ptr<speedtest::Client> client) { g.speedtest = client; });
    // On failure only the message is stored; summary and share keep whatever they held before.
    if (!results) {
        g.showinfo.store(appstate::Lines{messages::speed_test_failed});
        return;
    }
    const auto report = speedreport::lines(*results);
    g.message.store(100);
    g.summary.store(speedreport::summary(*results));
    g.share.store(speedreport::share_text(*results));
    // Stored after summary and share, so code that finds this report in showinfo also finds those
    // two already set.
    g.showinfo.store(report);
}
