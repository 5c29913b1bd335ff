#pragma once

// How results are written: the lines, JSON or CSV.

#include <outcome.h>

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

// What a check found as the user asked for it: its lines and summary, one
// JSON object (the tool, the input and the start time before the fields), or
// a CSV row of the start time and the fields (after their header when header
// is true). Every text in it made printable.
struct Form {
    bool json = false, csv = false, header = true;
};
std::string formatted(const tools::Outcome& outcome, const std::string& tool, const std::string& input,
                      const Form& form, std::chrono::system_clock::time_point started);

}  // namespace cli
