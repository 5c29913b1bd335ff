#include "makerfake.h"

#include <update.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fakes {

namespace {

constexpr size_t chunk = 1048576;
const char* const installer_route = R"(/files/Tessivo v[A-Za-z0-9._-]+ setup\.(exe|deb))";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
        throw std::runtime_error("failed: " + command + " (is Debian's minisign installed?)");
}

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

MinisignKey::MinisignKey() : dir_(make_temp_dir("tessivo-minisign")) {
    public_file_ = dir_ + "/maker.pub";
    secret_file_ = dir_ + "/maker.key";
    run("minisign -G -W -p " + shell_quoted(public_file_) + " -s " + shell_quoted(secret_file_));
}

std::string MinisignKey::public_key() const { return read_file(public_file_); }

std::string MinisignKey::public_key_line() const {
    std::istringstream in(public_key());
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

std::string MinisignKey::sign(const std::string& data, bool legacy, const std::string& trusted_comment) const {
    static std::atomic<int> counter{0};
    const std::string file = dir_ + "/signed-" + std::to_string(counter++);
    std::ofstream(file, std::ios::binary) << data;
    std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quoted(secret_file_) +
                          " -m " + shell_quoted(file) + " -x " + shell_quoted(file + ".minisig");
    if (!trusted_comment.empty()) command += " -t " + shell_quoted(trusted_comment);
    run(command);
    return read_file(file + ".minisig");
}

MakerFake::MakerFake(const TestCA* ca) : secure(ca) {
    for (HttpFake* side : {&plain, &secure}) {
        // The version file over both schemes: the program asks over HTTPS, the plain copy shows it never uses that one.
        side->server().Get("/files/update files/Tessivo Version.txt",
                           [this, side](const httplib::Request& req, httplib::Response& res) {
                               side->record(req);
                               if (side == &secure && version_redirect_to_http)
                                   res.set_redirect(plain.base_url() + req.target);
                               else
                                   serve_version(res);
                           });
        side->server().Get(installer_route, [this, side](const httplib::Request& req, httplib::Response& res) {
            side->record(req);
            serve_installer(*side, req, res);
        });
        side->server().Get(std::string(installer_route) + R"(\.minisig)",
                           [this, side](const httplib::Request& req, httplib::Response& res) {
                               side->record(req);
                               std::lock_guard lock(m_);
                               if (signature_.empty()) {
                                   res.status = 404;
                                   res.set_content("Not Found", "text/plain");
                               } else {
                                   res.set_content(signature_, "text/plain");
                               }
                           });
    }
    plain.server().Get("/corvalensoftware.php", [this](const httplib::Request& req, httplib::Response& res) {
        plain.record(req);
        res.set_content("<html><body>Tessivo downloads</body></html>", "text/html");
    });
    secure.server().Post("/logerrors.php", [this](const httplib::Request& req, httplib::Response& res) {
        secure.record(req);
        res.set_content("Thank you.", "text/plain");
    });
    plain.start();
    secure.start();
}

void MakerFake::serve_version(httplib::Response& res) {
    if (version_drip) {
        res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return !stopping_ && sink.is_writable() && sink.write("1", 1);
        });
        return;
    }
    std::lock_guard lock(m_);
    res.status = version_status;
    res.set_content(version_file_, "text/plain");
}

void MakerFake::serve_installer(HttpFake& side, const httplib::Request& req, httplib::Response& res) {
    switch (mode.load()) {
    case Installer::Missing:
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    case Installer::RedirectToHttp:
        if (&side == &secure) {
            res.set_redirect(plain.base_url() + req.path);
            return;
        }
        break;
    case Installer::Silent:
        for (int i = 0; i < 6000 && !stopping_ && mode == Installer::Silent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.status = 503;
        return;
    case Installer::Endless:
        res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            static const std::string block(65536, 'x');
            return !stopping_ && sink.write(block.data(), block.size());
        });
        return;
    default:
        break;
    }
    send_installer(res);
}

// The installer's bytes as the mode has them: whole, trickled, or cut off.
void MakerFake::send_installer(httplib::Response& res) {
    std::string body;
    bool with_length;
    {
        std::lock_guard lock(m_);
        body = installer_;
        with_length = content_length_;
    }
    const Installer how = mode;
    const size_t cut = static_cast<size_t>(after_chunks.load()) * chunk;
    auto provider = [this, body, how, cut](size_t offset, httplib::DataSink& sink) {
        if (how == Installer::Trickle) {
            for (int i = 0; i < 100 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !stopping_ && offset + 2 <= body.size() && sink.write(body.data() + offset, 2);
        }
        if ((how == Installer::StallAfter || how == Installer::CloseAfter) && offset >= cut) {
            if (how == Installer::StallAfter)
                while (!stopping_ && sink.is_writable()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        }
        if (offset >= body.size()) {
            sink.done();
            return true;
        }
        size_t n = std::min<size_t>(65536, body.size() - offset);
        if (how == Installer::StallAfter || how == Installer::CloseAfter) n = std::min(n, cut - offset);
        return sink.write(body.data() + offset, n);
    };
    if (with_length)
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                     return provider(offset, sink);
                                 });
    else
        res.set_chunked_content_provider("application/octet-stream", provider);
}

MakerFake::~MakerFake() {
    stopping_ = true;
    plain.stop();
    secure.stop();
}

void MakerFake::publish(const std::string& version_file) {
    std::lock_guard lock(m_);
    version_file_ = version_file;
}

void MakerFake::set_installer(size_t size, bool content_length) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / chunk) & 0xFF);
    std::lock_guard lock(m_);
    installer_ = std::move(bytes);
    content_length_ = content_length;
}

std::string MakerFake::installer() const {
    std::lock_guard lock(m_);
    return installer_;
}

void MakerFake::set_signature(const std::string& text) {
    std::lock_guard lock(m_);
    signature_ = text;
}

void MakerFake::sign_with(const MinisignKey& key, bool legacy, std::string name) {
    if (name.empty()) {
        std::lock_guard lock(m_);
        name = update::installer_name(version_file_.substr(0, version_file_.find('/')));
    }
    set_signature(key.sign(installer(), legacy, "timestamp:1700000000\tfile:" + name));
}

int MakerFake::installer_requests() const {
    int n = 0;
    for (const HttpFake* side : {&plain, &secure})
        for (const auto& r : side->requests())
            if (r.path.rfind("/files/Tessivo v", 0) == 0 && r.path.find(".minisig") == std::string::npos) ++n;
    return n;
}

std::vector<std::string> MakerFake::version_targets(bool https) const {
    std::vector<std::string> out;
    for (const auto& r : (https ? secure : plain).requests())
        if (r.path == "/files/update files/Tessivo Version.txt") out.push_back(r.target);
    return out;
}

}  // namespace fakes
