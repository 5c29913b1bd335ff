#pragma once

#include "export.h"

#include <string>
#include <vector>

namespace geo {

// The address for a query: the text as one percent-encoded path segment after "/json/".
TOOLS_API std::string url(const std::string& service, const std::string& query);

struct Reply {
    enum Kind { Unusable, Fail, Lines } kind = Unusable;
    std::vector<std::string> lines;  // the thirteen labelled lines, for Lines
    struct Field {
        std::string key;    // the service's name for it: "countryCode"
        std::string value;  // as its line shows it
        bool number;        // the service sent a number
    };
    std::vector<Field> fields;  // the same thirteen, for Lines
};

// What a reply body says: the service's "fail", the thirteen lines, or
// unusable (not JSON, no status, a shown member missing or not a string or number).
TOOLS_API Reply read(const std::string& body);

// Asks the services' geo-location service about the query (empty: our own
// address) within its limits; a request that failed is Unusable.
TOOLS_API Reply lookup(const std::string& query);

// What the window's box says for a reply without lines; nullptr for Lines.
TOOLS_API const char* message(const Reply& reply);

}  // namespace geo
