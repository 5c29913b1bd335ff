#include "guard.h"

#include <appstate.h>
#include <faultlog.h>
#include <net.h>
#include <tesscore.h>

int main() {
    // First, outside the guard: from here on every ERROR record is captured.
    faultlog reporter(appstate::default_services().maker_https + "/logerrors.php", "Tessivo", g.version);
    return launcher::guarded(reporter, [&reporter] {
        appstate::configure();
        // services.ini may move the endpoint and name the CA to trust.
        reporter.url = g.services.maker_https + "/logerrors.php";
        reporter.transport = tools::http_options(tools::Service::maker_site);
        // The report is sent after the window has gone, when the network is cancelled.
        reporter.transport.cancel = nullptr;
        tesscore::main();
    });
}
