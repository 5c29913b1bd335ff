// Speed Test: the test on a worker thread behind the wait screen.
#include "../mywin.h"
#include "../workers.h"

#include <appstate.h>
#include <speedreport.h>

// Runs the test on a worker, which passes progress, client and results to the window through the
// shared g while waitforinfo() is up.
void Mywin::dospeedtest() { begintest(); }

void Mywin::begintest() {
    tesscore::start_worker([this, context = context()] { dotest(context); });
    waitforinfo();
}

void Mywin::dotest(const tools::Context& context) {
    g.message.store(0);
    const auto outcome = tools::speed::run(context, [](int percent) { g.message.store(percent); },
                                           [](std::shared_ptr<speedtest::Client> client) { g.speedtest = client; });
    // A failed run stores its lines alone; summary and share keep their earlier values.
    if (outcome.failed()) {
        g.showinfo.store(outcome.lines);
        return;
    }
    g.message.store(100);
    g.summary.store(outcome.summary);
    g.share.store(outcome.share);
    // Stored last: the lines end the wait, so summary and share must already be there.
    g.showinfo.store(outcome.lines);
}
