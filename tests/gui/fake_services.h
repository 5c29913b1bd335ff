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
