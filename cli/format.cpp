/*
 * Turns a check's outcome into the text the command line prints. formatted picks one form, with
 * JSON tried before CSV and plain lines as the fallback. The JSON and CSV paths make values
 * printable before dumping or quoting them, so the syntax added afterwards stays intact. The
 * functions share no state.
 */
#include "format.h"

#include <calendar.h>
#include <text.h>

#include <algorithm>
#include <ctime>

namespace cli {

std::string csv_record(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        const std::string& f = fields[i];
        // An empty field stays bare. One holding 5" goes on to the quoted path and comes out as
        // "5""".
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::string iso8601(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    const std::tm utc = os::utc_time(secs);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

nlohmann::ordered_json printable(const nlohmann::ordered_json& fields) {
    if (fields.is_string()) return text::printable(fields.get_ref<const std::string&>());
    if (fields.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& item : fields) out.push_back(printable(item));
        return out;
    }
    if (fields.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        // Keys that become equal once printable collapse into one entry, and the last value wins.
        for (const auto& [key, value] : fields.items()) out[text::printable(key)] = printable(value);
        return out;
    }
    return fields;
}

std::string printable_lines(const std::string& text) {
    std::string out;
    size_t at = 0;
    do {
        // Without a further line break find gives npos, which min caps at the text's size. For
        // "a\nb", end is 1 and then 3; at becomes 4 and the loop stops. Empty text still yields
        // one line break.
        const size_t end = std::min(text.find('\n', at), text.size());
        out += text::printable(std::string_view(text).substr(at, end - at)) + "\n";
        at = end + 1;
    } while (at < text.size());
    return out;
}

std::string formatted(const tools::Outcome& outcome, const std::string& tool, const std::string& input,
                      const Form& form, std::chrono::system_clock::time_point started) {
    if (form.json) {
        nlohmann::ordered_json out = {{"tool", tool}, {"input", input}, {"time", iso8601(started)}};
        // The outcome's fields must be an object or update throws; a field named like one above
        // replaces its value.
        out.update(outcome.fields);
        // Invalid UTF-8 becomes a replacement character here instead of an exception.
        return printable(out).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    if (form.csv) {
        std::vector<std::string> names = {"time"}, values = {iso8601(started)};
        names.insert(names.end(), outcome.csv_header.begin(), outcome.csv_header.end());
        values.insert(values.end(), outcome.csv_row.begin(), outcome.csv_row.end());
        for (auto& v : values) v = text::printable(v);
        return (form.header ? csv_record(names) + "\n" : "") + csv_record(values) + "\n";
    }
    return text::joined(outcome.lines, "\n") + text::joined(outcome.summary, "\n");
}

}  // namespace cli
