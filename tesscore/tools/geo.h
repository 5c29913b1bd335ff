#pragma once

#include "../export.h"

#include <string>
#include <vector>

namespace geo {

// The address for a query: the text as one percent-encoded path segment after "/json/".
TESSCORE_API std::string url(const std::string& service, const std::string& query);

struct Reply {
    enum Kind { Unusable, Fail, Lines } kind = Unusable;
    std::vector<std::string> lines;  // the thirteen labelled lines, for Lines
};

// What a reply body says: the service's "fail", the thirteen lines, or
// unusable (not JSON, no status, a shown member missing or not a string or number).
TESSCORE_API Reply read(const std::string& body);

}  // namespace geo
