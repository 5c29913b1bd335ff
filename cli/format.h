#pragma once

// How results are written: CSV fields, times.

#include <chrono>
#include <string>
#include <vector>

namespace cli {

// One CSV record (RFC 4180): a field with a comma, a quote or a line break is
// quoted, its quotes doubled. No line ending.
std::string csv_record(const std::vector<std::string>& fields);

// 2026-12-16T05:03:12Z
std::string iso8601(std::chrono::system_clock::time_point t);

// The first control character's position in an argument, or npos. Tab counts.
size_t control_character(const std::string& argument);

}  // namespace cli
