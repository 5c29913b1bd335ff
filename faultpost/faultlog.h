#pragma once

#include <http.h>

#include <memory>
#include <mutex>
#include <string>

#if defined(_WIN32)
#  if defined(FAULTPOST_BUILD)
#    define FAULTPOST_API __declspec(dllexport)
#  else
#    define FAULTPOST_API __declspec(dllimport)
#  endif
#else
#  define FAULTPOST_API __attribute__((visibility("default")))
#endif

namespace spdlog::sinks { class sink; }

namespace faultpost {

// What the capture holds; appended one whole record at a time.
class FAULTPOST_API Capture {
public:
    void append(const std::string& s);
    std::string str() const;

private:
    mutable std::mutex m_;
    std::string text_;
};

// Captures every ERROR record of the process-wide root log (the spdlog default
// logger, named "root") as a text line and then a JSON line, and posts the
// capture to the maker's error-report endpoint on request.
class FAULTPOST_API faultlog {
public:
    faultlog(std::string url, std::string name, std::string version);
    ~faultlog();
    faultlog(const faultlog&) = delete;
    faultlog& operator=(const faultlog&) = delete;

    // Sends Name, Version, Log and Path as one form POST; never fails visibly.
    void post();

    std::string url;
    std::string name;
    std::string version;
    std::shared_ptr<Capture> log;
    // How post() reaches the endpoint (the launcher fills in the CA bundle and limits).
    http::Options transport;

private:
    std::shared_ptr<spdlog::sinks::sink> text_sink_, json_sink_;
};

// Logs an ERROR record with failure details (kind, text, where) attached.
// The details become the record's traceback in both the text and JSON lines.
FAULTPOST_API void log_error(const std::string& message, const std::string& details);

// The kind and text of the exception being handled, for use inside a catch block,
// as "kind: text" (nested exceptions follow on their own lines).
FAULTPOST_API std::string describe_current_exception();

}  // namespace faultpost

using faultpost::faultlog;
