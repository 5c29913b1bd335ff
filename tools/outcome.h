#pragma once

// What every check ends with, for the window and the command line alike.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace tools {

// Hears the percentage of the check that is done.
using Progress = std::function<void(int)>;

struct Outcome {
    std::vector<std::string> lines;    // the results list, as the window shows it
    std::vector<std::string> summary;  // the summary box's lines; empty where there is none
    std::string share;                 // the text to share; empty where there is none
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();  // the result, named, for --json
    std::vector<std::string> csv_header, csv_row;  // for --csv; empty where the check has none
    // Empty on success; else the window's message, or, for a check whose
    // window shows its lines even then, those lines one to a line.
    std::string failure;

    bool failed() const { return !failure.empty(); }
};

}  // namespace tools
