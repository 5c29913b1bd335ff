#pragma once

#include "context.h"
#include "export.h"
#include "outcome.h"

#include <string>
#include <vector>

namespace tools::geo {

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

// Asks the context's geo-location service about the query (empty: our own
// address) within its limits: the thirteen lines and their fields, or the
// window's message for a request that failed, an unusable reply or the
// service's "fail". progress is not used.
TOOLS_API Outcome run(const Context& context, const std::string& query, const Progress& progress = {});

}  // namespace tools::geo
