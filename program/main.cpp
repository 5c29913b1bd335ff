#include "guard.h"

#include <appstate.h>
#include <context.h>
#include <faultlog.h>
#include <tesscore.h>

int main() {
    // First, outside the guard: from here on every ERROR record is captured.
    faultlog reporter(appstate::default_services().maker_https + "/logerrors.php", "Tessivo", g.version);
    // The report is sent after the window has gone and cancelled its own
    // requests: its transport has a flag of its own, which lives as long as the reporter.
    tools::Context report;
    return launcher::guarded(reporter, [&reporter, &report] {
        appstate::configure();
        // services.ini may move the endpoint and name the CA to trust.
        reporter.url = g.services.maker_https + "/logerrors.php";
        report = tools::context_of(g.services, g.version, {});
        reporter.transport = tools::http_options(report, tools::Service::maker_site);
        tesscore::main();
    });
}
