#pragma once

#include "client.h"
#include "rdap.h"

namespace whois {

struct LookupConfig {
    rdap::Config rdap;
    Options port43;
    long total_seconds = 60;  // the whole lookup, RDAP and port 43 together
};

// The query as servers expect it: trailing dots dropped and an
// internationalised domain name in its ASCII (punycode) form; an address as it is.
std::string normalise(const std::string& query);

// RDAP first where the bootstrap lists a service; port 43 where it does not or
// where RDAP fails. Throws (Error, Refused) when neither gives an answer.
Record lookup(const std::string& query, const LookupConfig& config);

}  // namespace whois
