// HTTP options that trust the test CA, with short limits for loopback fakes.
#pragma once

#include <http.h>
#include <testca.h>

inline http::Options trusting(long connect = 3, long stall = 3) {
    http::Options o;
    o.ca_bundle = fakes::test_ca().ca_cert;
    o.connect_timeout = connect;
    o.stall_timeout = stall;
    return o;
}
