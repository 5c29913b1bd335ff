/*
 * Keeps error records in memory and posts them as a form on request. The faultlog constructor
 * installs a default spdlog logger whose two sinks write each record into one shared Capture,
 * first as text, then as JSON. A catch block can turn its exception into text with
 * describe_current_exception and hand that to log_error, which lends it to the sinks through a
 * thread-local pointer for the length of one logging call. post() then sends whatever the Capture
 * holds.
 */
#include "faultlog.h"

#include <nlohmann/json.hpp>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <cxxabi.h>
#include <filesystem>
#include <exception>
#include <typeinfo>

namespace faultpost {

namespace {

// The details attached to the record being logged on this thread (sinks run
// on the logging thread, inside the logger call).
thread_local const std::string* attached_details = nullptr;

std::string level_name(spdlog::level::level_enum l) {
    switch (l) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "NOTSET";
    }
}

// Shares ownership of the capture, so the capture lives as long as a sink does. The sink has no
// lock of its own: log() works on locals and Capture::append does the locking.
class CaptureSink : public spdlog::sinks::sink {
public:
    CaptureSink(std::shared_ptr<Capture> capture, bool json) : capture_(std::move(capture)), json_(json) {}

    void log(const spdlog::details::log_msg& msg) override {
        const std::string message(msg.payload.data(), msg.payload.size());
        const std::string logger(msg.logger_name.data(), msg.logger_name.size());
        std::string record;
        if (json_) {
            nlohmann::json j = {{"level", level_name(msg.level)}, {"logger", logger}, {"message", message}};
            if (attached_details) j["exc_info"] = "Traceback:\n" + *attached_details;
            // Indent -1 keeps the record on one line, with line breaks in the message escaped. The
            // replace handler substitutes invalid UTF-8, where the default would throw.
            record = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        } else {
            // Gives "ERROR:root:disk full", followed by the traceback lines when details are
            // attached.
            record = level_name(msg.level) + ":" + logger + ":" + message + "\n";
            if (attached_details) record += "Traceback:\n" + *attached_details + "\n";
        }
        capture_->append(record);
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::shared_ptr<Capture> capture_;
    bool json_;
};

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free as the deleter. If it fails, the raw
    // name is used.
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    std::string out = status == 0 && d ? d.get() : name;
    // std::throw_with_nested wraps the thrown type; name the type the code threw.
    const std::string wrapper = "std::_Nested_exception<";
    // "std::_Nested_exception<std::runtime_error>" has 42 characters and the prefix 23, so 42 - 23
    // - 1 = 18 are kept: "std::runtime_error".
    if (out.rfind(wrapper, 0) == 0 && out.back() == '>') out = out.substr(wrapper.size(), out.size() - wrapper.size() - 1);
    return out;
}

// Recurses through nested exceptions, two more spaces per level: the outermost line starts with 2,
// its cause with 4. A cause not derived from std::exception ends the chain.
void describe(std::string& out, const std::exception& e, int depth) {
    out += "  " + std::string(depth * 2, ' ') + demangle(typeid(e).name()) + ": " + e.what() + "\n";
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        describe(out, inner, depth + 1);
    } catch (...) {
        out += "  " + std::string((depth + 1) * 2, ' ') + "unknown failure\n";
    }
}

}  // namespace

void Capture::append(const std::string& s) {
    std::lock_guard lock(m_);
    text_ += s;
}

// Returns a copy made under the lock, so post() can send it while other threads keep logging.
std::string Capture::str() const {
    std::lock_guard lock(m_);
    return text_;
}

faultlog::faultlog(std::string url_, std::string name_, std::string version_)
    : url(std::move(url_)), name(std::move(name_)), version(std::move(version_)),
      log(std::make_shared<Capture>()) {
    // The root log gets the text sink first, then the JSON sink, and drops
    // everything below ERROR.
    text_sink_ = std::make_shared<CaptureSink>(log, false);
    json_sink_ = std::make_shared<CaptureSink>(log, true);
    auto root = std::make_shared<spdlog::logger>("root", spdlog::sinks_init_list{text_sink_, json_sink_});
    root->set_level(spdlog::level::err);
    root->flush_on(spdlog::level::err);
    spdlog::set_default_logger(root);
}

faultlog::~faultlog() {
    // Leave no sink behind that writes into a capture nobody owns.
    if (auto root = spdlog::default_logger()) {
        auto& sinks = root->sinks();
        // Matches by pointer, so sinks that others added to the logger stay.
        sinks.erase(std::remove_if(sinks.begin(), sinks.end(),
                                   [&](const auto& s) { return s == text_sink_ || s == json_sink_; }),
                    sinks.end());
    }
}

void faultlog::post() {
    try {
        std::error_code ec;
        // With an error code, a failed lookup gives an empty path instead of throwing, and the
        // report still goes out. Posting does not clear the capture, so a later post repeats
        // earlier records.
        const auto u8 = std::filesystem::current_path(ec).u8string();
        const std::string path(u8.begin(), u8.end());
        http::post_form(url, {{"Name", name}, {"Version", version}, {"Log", log->str()}, {"Path", path}},
                        transport);
    } catch (...) {
        // Reporting is best effort; the user has already been told something went wrong.
    }
}

void log_error(const std::string& message, const std::string& details) {
    // The pointer refers to the caller's string, so it must be reset before returning; swallowing
    // exceptions below ensures that the reset is reached.
    attached_details = &details;
    try {
        spdlog::default_logger_raw()->error(message);
    } catch (...) {
    }
    attached_details = nullptr;
}

std::string describe_current_exception() {
    std::string out;
    try {
        // Rethrows the exception being handled to sort it by type; with none active, this ends the
        // program.
        throw;
    } catch (const std::exception& e) {
        describe(out, e, 0);
    } catch (...) {
        // Reached for types outside std::exception: throw 5 gives "int: (no description)" after
        // the indent.
        const std::type_info* t = abi::__cxa_current_exception_type();
        out += "  " + (t ? demangle(t->name()) : std::string("unknown")) + ": (no description)\n";
    }
    // The text sink adds its own line break after the details.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace faultpost
