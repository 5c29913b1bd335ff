#include "update.h"

#include <until.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

namespace update {

namespace {

using Clock = until::Clock;

bool whole_number(const std::string& v) {
    return !v.empty() && v.size() <= 18 &&
           std::all_of(v.begin(), v.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The caller's side and the worker's meet under the state's mutex; the worker
// marks the state done once it has let go of the transfer.
struct Download::Shared : until::State {
    // Set up before the worker starts, then the worker's alone.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    Limits limits;
    long header_seconds = 30;
    const std::atomic<bool>* cancel = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string refused;  // why the reply was turned down by the callbacks
    bool paused = false;
    std::int64_t body_bytes = 0;

    // Between the worker and the caller.
    std::string buffer;
    bool started = false;
    long status = 0;
    std::int64_t size = 0;
    bool finished = false;  // the body ended or the transfer failed
    bool failed = false;
    bool stalled = false;
    std::string failure;

    ~Shared() {
        if (easy) {
            if (multi) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        if (multi) curl_multi_cleanup(multi);
    }

    void end(bool ok, const std::string& why = {}, bool stall = false) {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        failed = !ok;
        stalled = stall;
        failure = why;
        notify();
    }

    static size_t on_body(char* data, size_t size, size_t n, void* user) {
        auto* self = static_cast<Shared*>(user);
        const size_t len = size * n;
        std::lock_guard lock(self->mutex);
        // Full: curl keeps these bytes and reads no more until the caller has taken some.
        if (self->buffer.size() >= self->limits.buffer) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (self->limits.max_size && self->body_bytes + static_cast<std::int64_t>(len) > self->limits.max_size) {
            self->refused = "the file is larger than " + std::to_string(self->limits.max_size) + " bytes";
            return 0;
        }
        self->buffer.append(data, len);
        self->body_bytes += static_cast<std::int64_t>(len);
        self->notify();
        return len;
    }

    // Called with each header line; libcurl keeps the reply's status and
    // headers, so only the blank line that ends a reply's headers is looked at.
    static size_t on_header(char* data, size_t size, size_t n, void* user) {
        auto* self = static_cast<Shared*>(user);
        const std::string_view line(data, size * n);
        if (line != "\r\n" && line != "\n") return size * n;
        long s = 0;
        curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &s);
        const bool interim = s >= 100 && s < 200;
        const bool redirect = s >= 300 && s < 400 && self->reply_header("Location");
        if (interim || redirect) return size * n;  // curl goes on to the next reply
        return self->accept(s) ? size * n : 0;
    }

    // The first of the reply's headers by that name, as the server sent it.
    std::optional<std::string> reply_header(const char* name) const {
        curl_header* h = nullptr;
        if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &h) != CURLHE_OK || !h) return std::nullopt;
        return std::string(h->value);
    }

    // The final reply's headers: its status and length decide whether the body is wanted.
    bool accept(long reply_status) {
        if (reply_status < 200 || reply_status > 299) {
            refused = "the server answered with status " + std::to_string(reply_status);
            return false;
        }
        std::int64_t length = 0;
        if (const auto reply_length = reply_header("Content-Length")) {
            if (!whole_number(*reply_length)) {
                refused = "the content-length \"" + *reply_length + "\" is no whole number";
                return false;
            }
            length = std::stoll(*reply_length);
            if (limits.max_size && length > limits.max_size) {
                refused = "the file is larger than " + std::to_string(limits.max_size) + " bytes";
                return false;
            }
        }
        std::lock_guard lock(mutex);
        started = true;
        status = reply_status;
        size = length;
        notify();
        return true;
    }

    std::string curl_failure(CURLcode code) const {
        if (!refused.empty()) return refused;
        return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    }

    void release() {
        if (easy) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        curl_multi_cleanup(multi);
        multi = nullptr;
    }

    // The worker: drives the transfer in short slices until it ends, fails,
    // stops moving or is abandoned.
    void drive() {
        const auto begun = Clock::now();
        auto mark_time = begun;
        std::int64_t mark_bytes = 0;
        bool had_headers = false;
        while (true) {
            if (abandoned || (cancel && cancel->load())) return end(false, "the download was abandoned");
            if (paused) {
                bool room;
                {
                    std::lock_guard lock(mutex);
                    room = buffer.size() < limits.buffer;
                    if (room) paused = false;
                }
                // May hand over the held bytes at once, through on_body.
                if (room) curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) return end(false, "the transfer failed");
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                const CURLcode rc = msg->data.result;
                if (rc != CURLE_OK) return end(false, curl_failure(rc));
                return is_started() ? end(true) : end(false, "no reply");
            }
            const auto now = Clock::now();
            const bool has_headers = is_started();
            bool held;
            {
                std::lock_guard lock(mutex);
                held = paused;
            }
            if (!has_headers) {
                if (now - begun >= std::chrono::seconds(header_seconds))
                    return end(false, "no reply within " + std::to_string(header_seconds) + " seconds", true);
            } else if (!had_headers || held) {
                // The clock of the slow check starts with the body, and stands while the caller is behind.
                had_headers = true;
                mark_time = now;
                mark_bytes = body_bytes;
            } else if (body_bytes - mark_bytes >= static_cast<std::int64_t>(limits.slow_bytes)) {
                mark_time = now;
                mark_bytes = body_bytes;
            } else if (now - mark_time >= std::chrono::seconds(limits.slow_seconds)) {
                return end(false,
                           "less than " + std::to_string(limits.slow_bytes) + " bytes in " +
                               std::to_string(limits.slow_seconds) + " seconds",
                           true);
            }
            // curl's own timers (the connect limit) shorten the wait as needed.
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        }
    }

    bool is_started() const {
        std::lock_guard lock(mutex);
        return started;
    }

    // Under mutex: the bytes waiting, or the failure once none are left.
    std::string take_locked(size_t max) {
        if (!buffer.empty()) {
            const size_t n = std::min(max, buffer.size());
            std::string out = buffer.substr(0, n);
            buffer.erase(0, n);
            return out;
        }
        if (failed) {
            if (stalled) throw Stalled(failure);
            throw Error(failure);
        }
        return {};
    }
};

Download::Download(const std::string& url, const http::Options& options, bool allow_http, const Limits& limits)
    : shared_(std::make_shared<Shared>()) {
    Shared& d = *shared_;
    d.limits = limits;
    d.limits.buffer = std::max<size_t>(limits.buffer, 1);
    d.header_seconds = options.connect_timeout + options.stall_timeout;
    d.cancel = options.cancel;
    d.easy = curl_easy_init();
    d.multi = curl_multi_init();
    if (!d.easy || !d.multi) throw Error("could not start an HTTP request");
    http::Options o = options;
    o.total_timeout = 0;  // an installer takes as long as it takes while it moves
    o.max_body = 0;
    o.deadline = {};
    http::apply(d.easy, o);
    // The slow check is ours: curl's would count the time the caller leaves the buffer full.
    curl_easy_setopt(d.easy, CURLOPT_LOW_SPEED_TIME, 0L);
    // An installer is code: never let a redirect take it off TLS.
    const char* protocols = allow_http ? "http,https" : "https";
    curl_easy_setopt(d.easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(d.easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(d.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(d.easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(d.easy, CURLOPT_ERRORBUFFER, d.errbuf);
    curl_easy_setopt(d.easy, CURLOPT_WRITEFUNCTION, &Shared::on_body);
    curl_easy_setopt(d.easy, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(d.easy, CURLOPT_HEADERFUNCTION, &Shared::on_header);
    curl_easy_setopt(d.easy, CURLOPT_HEADERDATA, &d);
    curl_multi_add_handle(d.multi, d.easy);
    until::start(shared_, [](Shared& s) {
        s.drive();
        s.release();
    });
}

Download::~Download() {
    shared_->abandoned = true;
    // The worker notices within a slice; should curl hold it longer, it ends on its own.
    std::unique_lock lock(shared_->mutex);
    shared_->wait_until(lock, Clock::now() + std::chrono::seconds(1), nullptr, [&] { return shared_->done; });
}

bool Download::started() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->started;
}

long Download::status() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

std::int64_t Download::size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->size;
}

std::string Download::take(size_t max) {
    std::lock_guard lock(shared_->mutex);
    return shared_->take_locked(max);
}

bool Download::ended() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->finished && !shared_->failed && shared_->buffer.empty();
}

// The worker bounds both waits: it ends the transfer when the headers or the body stop coming.
void Download::wait_started() {
    std::unique_lock lock(shared_->mutex);
    shared_->wait_until(lock, until::forever, nullptr, [&] { return shared_->started || shared_->finished; });
    if (!shared_->started) shared_->take_locked(0);
}

std::string Download::next(size_t max) {
    std::unique_lock lock(shared_->mutex);
    const size_t want = std::min(max, shared_->limits.buffer);
    shared_->wait_until(lock, until::forever, nullptr,
                        [&] { return shared_->buffer.size() >= want || shared_->finished; });
    return shared_->take_locked(max);
}

}  // namespace update
