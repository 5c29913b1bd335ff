#pragma once

// How results are written: CSV fields, times.

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace cli {

// One CSV record (RFC 4180): a field with a comma, a quote or a line break is
// quoted, its quotes doubled. No line ending.
std::string csv_record(const std::vector<std::string>& fields);

// 2026-12-16T05:03:12Z
std::string iso8601(std::chrono::system_clock::time_point t);

// The fields with every text made printable (text::printable), keys included:
// what a server sent never reaches a terminal or a reading program as controls.
nlohmann::ordered_json printable(const nlohmann::ordered_json& fields);

// The text's lines, each made printable, each ending in a line break.
std::string printable_lines(const std::string& text);

}  // namespace cli
