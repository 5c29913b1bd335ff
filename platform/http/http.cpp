#include "http.h"

#include "address.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace http {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

struct Sink {
    std::string* body;
    size_t cap;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    // Returning less than was given makes libcurl stop with a write error.
    if (sink->cap && sink->body->size() + size * n > sink->cap) return 0;
    sink->body->append(data, size * n);
    return size * n;
}

// Between transfers of data libcurl may call this only once a second: perform()
// watches the flag in between.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// The address is known only here, after the name lookup, so a host name that
// resolves to a private address is caught as well as a literal one.
curl_socket_t open_public_socket(void*, curlsocktype purpose, curl_sockaddr* a) {
    if (purpose != CURLSOCKTYPE_IPCXN || private_address(&a->addr)) return CURL_SOCKET_BAD;
    return ::socket(a->family, a->socktype, a->protocol);
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::unique_ptr<CURL, EasyDeleter> make_handle(const std::string& url, const Options& o, Response& r,
                                               Sink& sink, char* errbuf) {
    global_init();
    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (!h) throw Error(CURLE_FAILED_INIT, "could not start an HTTP request");
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    apply(c, o);
    // What was asked over HTTPS is never answered over plain HTTP: a redirect
    // there would let anyone on the path write the reply.
    if (iequals(url.substr(0, 8), "https://")) curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    // The cap is checked on the bytes as the caller gets them: decoded, so a
    // small compressed reply cannot unpack into a huge one.
    sink = Sink{&r.body, o.max_body};
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    return h;
}

using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

HeaderList header_list(const std::vector<std::string>& lines) {
    HeaderList list(nullptr, curl_slist_free_all);
    for (const auto& line : lines)
        if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
            list.release();
            list.reset(grown);
        }
    return list;
}

void perform(CURL* c, const Options& o, Response& r, const char* errbuf) {
    const auto rc = static_cast<CURLcode>(http::perform(c, o));
    if (rc == CURLE_WRITE_ERROR) throw Error(rc, "the reply was larger than expected");
    if (rc == CURLE_ABORTED_BY_CALLBACK) throw Error(rc, "the request was cancelled");
    if (rc != CURLE_OK) {
        std::string text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        throw Error(rc, text);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    // The final reply's headers, after any redirect or 100 Continue.
    for (curl_header* h = nullptr; (h = curl_easy_nextheader(c, CURLH_HEADER, -1, h));)
        r.headers.emplace_back(h->name, h->value);
}

}  // namespace

void apply(void* easy, const Options& o) {
    global_init();
    CURL* c = static_cast<CURL*>(easy);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!o.ca_bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_bundle.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, o.connect_timeout);
    // A transfer below one byte a second for stall_timeout seconds is a stalled one.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, o.stall_timeout);
    long total_ms = o.total_timeout > 0 ? o.total_timeout * 1000 : 0;
    if (o.deadline != std::chrono::steady_clock::time_point{}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              o.deadline - std::chrono::steady_clock::now())
                              .count();
        // Zero would mean no limit at all: a deadline already past gets the shortest one.
        const long until = static_cast<long>(std::max<long long>(1, left));
        total_ms = total_ms ? std::min(total_ms, until) : until;
    }
    if (total_ms) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
    if (o.cancel) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(o.cancel));
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(c, CURLOPT_USERAGENT, o.user_agent.c_str());
    if (o.public_only) {
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_public_socket);
        // Through a proxy the guard would judge the proxy, not the server a
        // stranger named (and a proxy on the local network would refuse every
        // request): such requests go direct, whatever the environment says.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }
#if LIBCURL_VERSION_NUM >= 0x075700
    // Cancelling or cleaning up a request whose name lookup hangs must not wait
    // for the resolver's thread: it finishes on its own.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
#endif
}

bool cancelled(const Options& o) { return o.cancel && o.cancel->load(); }

int perform(void* easy, const Options& o) {
    CURL* c = static_cast<CURL*>(easy);
    if (!o.cancel) return curl_easy_perform(c);
    if (o.cancel->load()) return CURLE_ABORTED_BY_CALLBACK;
    // A multi handle of our own, polled in short slices, so that a cancel is
    // seen promptly even while no byte moves.
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!multi) return curl_easy_perform(c);
    curl_multi_add_handle(multi.get(), c);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        if (done || o.cancel->load()) break;
        curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi.get(), c);
    return result;
}

std::string Response::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

std::string percent_encode(std::string_view s) {
    // libcurl keeps exactly RFC 3986's unreserved ASCII, whatever the C locale
    // says is alphanumeric (a single-byte code page would keep accented bytes).
    // It reads a length of 0 as "up to the NUL", past the end of a view.
    if (s.empty()) return {};
    std::unique_ptr<char, decltype(&curl_free)> out(
        curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size())), curl_free);
    if (!out) throw std::bad_alloc();
    return out.get();
}

std::string form_decode(std::string_view s) {
    std::string text;
    for (char c : s) {
        if (c == '+')
            text += "%20";
        else
            text += c;
    }
    if (text.empty()) return {};
    int length = 0;
    std::unique_ptr<char, decltype(&curl_free)> out(
        curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length), curl_free);
    if (!out) throw std::bad_alloc();
    return std::string(out.get(), static_cast<size_t>(length));
}

std::string form_encode(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        for (const std::string* part : {&k, &v}) {
            const std::string escaped = percent_encode(*part);
            // The form's own spelling of a space.
            for (size_t i = 0; i < escaped.size(); ++i) {
                if (escaped.compare(i, 3, "%20") == 0) {
                    out += '+';
                    i += 2;
                } else {
                    out += escaped[i];
                }
            }
            if (part == &k) out += '=';
        }
    }
    return out;
}

Response get(const std::string& url, const Options& options) {
    Response r;
    Sink sink;
    char errbuf[CURL_ERROR_SIZE] = {0};
    auto h = make_handle(url, options, r, sink, errbuf);
    curl_easy_setopt(h.get(), CURLOPT_HTTPGET, 1L);
    const HeaderList list = header_list(options.headers);
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list.get());
    perform(h.get(), options, r, errbuf);
    return r;
}

Response post(const std::string& url, const std::string& body, const std::string& content_type,
              const std::vector<std::string>& headers, const Options& options) {
    Response r;
    Sink sink;
    char errbuf[CURL_ERROR_SIZE] = {0};
    auto h = make_handle(url, options, r, sink, errbuf);
    curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    std::vector<std::string> lines = {"Content-Type: " + content_type, "Expect:"};  // no 100-continue round trip
    lines.insert(lines.end(), headers.begin(), headers.end());
    lines.insert(lines.end(), options.headers.begin(), options.headers.end());
    const HeaderList list = header_list(lines);
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list.get());
    perform(h.get(), options, r, errbuf);
    return r;
}

Response post_form(const std::string& url, const Fields& fields, const Options& options) {
    return post(url, form_encode(fields), "application/x-www-form-urlencoded", {}, options);
}

}  // namespace http
