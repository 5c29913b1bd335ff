// The window's services pointed at the loopback fakes that the tool tests share.
#pragma once

#include <appstate.h>
#include <fakes.h>

// Short limits, the test CA, and the geo and address-echo fakes; the software
// page a ping's share names is a made-up one.
inline void use_fakes(const fakes::GeoFake& geo, const fakes::EchoFake& echo1, const fakes::EchoFake& echo2) {
    g.services.ca_bundle = fakes::test_ca().ca_cert;
    g.services.connect_timeout = 2;
    g.services.stall_timeout = 2;
    g.services.geo = geo.base_url();
    g.services.echo1 = echo1.base_url() + "/";
    g.services.echo2 = echo2.base_url() + "/";
    g.services.maker_http = "http://maker.example";
}

// No RDAP service for anything, so WHOIS lookups go to port 43 through the IANA
// fake; the bootstrap fake is started here.
inline void use_port43_whois(fakes::HttpFake& bootstrap, const fakes::WhoisFake& iana) {
    bootstrap.server().Get(R"(/rdap/(.*)\.json)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"services":[]})", "application/json");
    });
    bootstrap.start();
    g.services.rdap_bootstrap = bootstrap.base_url() + "/rdap";
    g.services.whois_server = iana.address();
    g.services.whois_private = true;
}
