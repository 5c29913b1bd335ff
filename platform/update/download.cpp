#include "update.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace update {

struct Download::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    size_t chunk = chunk_size;
    std::string buffer;
    long stall_seconds = 20;
    std::uint64_t received = 0;  // bytes of headers and body so far
    char errbuf[CURL_ERROR_SIZE] = {0};

    bool finished = false;
    CURLcode result = CURLE_OK;

    // Of the reply being received; a redirect or a 1xx starts another.
    long reply_status = 0;
    bool reply_location = false;
    std::string reply_length;
    bool reply_has_length = false;
    bool headers_done = false;

    ~Impl() { release(); }

    void release() {
        if (easy) {
            if (multi) curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        if (multi) {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
    }

    static size_t on_body(char* data, size_t size, size_t n, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->buffer.append(data, size * n);
        self->received += size * n;
        return size * n;
    }

    static size_t on_header(char* data, size_t size, size_t n, void* user) {
        auto* self = static_cast<Impl*>(user);
        self->received += size * n;
        std::string line(data, size * n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            self->reply_status = 0;
            self->reply_location = false;
            self->reply_has_length = false;
            self->reply_length.clear();
            const auto sp = line.find(' ');
            if (sp != std::string::npos) self->reply_status = std::atol(line.c_str() + sp + 1);
        } else if (line.empty()) {
            // The end of one reply's headers: the final one unless curl goes on.
            const bool interim = self->reply_status >= 100 && self->reply_status < 200;
            const bool redirect = self->reply_status >= 300 && self->reply_status < 400 && self->reply_location;
            if (!interim && !redirect) self->headers_done = true;
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
            if (name == "location") self->reply_location = true;
            if (name == "content-length" && !self->reply_has_length) {
                self->reply_has_length = true;
                self->reply_length = value;
            }
        }
        return size * n;
    }

    // Drives the transfer until `enough` holds or it has ended. curl's own
    // low-speed check averages over several seconds, so a burst followed by
    // silence would outlast the stall limit: silence is timed here instead,
    // counting only the time spent waiting for this call.
    template <class Pred>
    void pump(Pred enough) {
        using clock = std::chrono::steady_clock;
        auto last_byte = clock::now();
        std::uint64_t seen = received;
        while (!finished && !enough()) {
            if (received != seen) {
                seen = received;
                last_byte = clock::now();
            } else if (clock::now() - last_byte >= std::chrono::seconds(stall_seconds)) {
                finished = true;
                result = CURLE_OPERATION_TIMEDOUT;
                std::snprintf(errbuf, sizeof errbuf, "no data for %ld seconds", stall_seconds);
                break;
            }
            int running = 0;
            const CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                finished = true;
                result = CURLE_RECV_ERROR;
                break;
            }
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) {
                    finished = true;
                    result = msg->data.result;
                }
            if (finished || enough()) break;
            // curl's own timers (connect and stall limits) shorten the wait as needed.
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
        }
    }

    std::string failure() const {
        return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
    }
};

Download::Download(const std::string& url, const http::Options& options, bool allow_http, size_t chunk)
    : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.chunk = chunk ? chunk : chunk_size;
    d.stall_seconds = options.stall_timeout;
    d.easy = curl_easy_init();
    d.multi = curl_multi_init();
    if (!d.easy || !d.multi) throw Error("could not start an HTTP request");
    http::apply(d.easy, options);
    // An installer is code: never let a redirect take it off TLS.
    const char* protocols = allow_http ? "http,https" : "https";
    curl_easy_setopt(d.easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(d.easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(d.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(d.easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(d.easy, CURLOPT_ERRORBUFFER, d.errbuf);
    curl_easy_setopt(d.easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(d.easy, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(d.easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(d.easy, CURLOPT_HEADERDATA, &d);
    curl_multi_add_handle(d.multi, d.easy);

    d.pump([&] { return d.headers_done; });
    if (!d.headers_done && d.result != CURLE_OK) throw Error(d.failure());
    long status = 0;
    curl_easy_getinfo(d.easy, CURLINFO_RESPONSE_CODE, &status);
    if (d.headers_done) status = d.reply_status ? d.reply_status : status;
    d.reply_status = status;
    if (status < 200 || status > 299) throw Error("the server answered with status " + std::to_string(status));
    if (d.reply_has_length) {
        const std::string& v = d.reply_length;
        if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](unsigned char c) {
                return c >= '0' && c <= '9';
            }))
            throw Error("the content-length \"" + v + "\" is no whole number");
    }
}

Download::~Download() = default;

long Download::status() const { return impl_->reply_status; }

std::int64_t Download::size() const {
    return impl_->reply_has_length ? std::stoll(impl_->reply_length) : 0;
}

std::string Download::next() {
    Impl& d = *impl_;
    if (!d.easy) return {};
    d.pump([&] { return d.buffer.size() >= d.chunk; });
    if (d.buffer.empty()) {
        if (d.finished && d.result != CURLE_OK) throw Error(d.failure());
        return {};
    }
    const size_t n = std::min(d.chunk, d.buffer.size());
    std::string out = d.buffer.substr(0, n);
    d.buffer.erase(0, n);
    return out;
}

void Download::close() { impl_->release(); }

std::string fetch_small(const std::string& url, const http::Options& options, size_t cap) {
    Download d(url, options, false, cap + 1);
    if (d.size() > static_cast<std::int64_t>(cap)) throw Error("the file is larger than expected");
    std::string body = d.next();
    if (body.size() > cap) throw Error("the file is larger than expected");
    if (!d.next().empty()) throw Error("the file is larger than expected");
    return body;
}

}  // namespace update
