#pragma once

#include "record.h"

#include <stdexcept>
#include <string>

namespace whois {

// A reply that says the server will not answer now (throttled, database down).
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a port-43 reply into the sixteen fields. Labels in their many layouts
// ("Key: value", "key.....: value", "[Key] value", "a. [Key] value", a label
// line with its values indented below), registrant contact fields, name servers
// as a list (addresses after a name dropped), dates as date-times. A "not found"
// reply gives a record with nothing in it; a throttle or outage reply throws Refused.
Record parse_reply(const std::string& reply);

}  // namespace whois
