#include "settingsfile.h"

#include "text.h"

#include <folders.h>
#include <replace.h>
#include <secrets.h>
#include <spdlog/spdlog.h>
#include <utf8.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <system_error>


namespace settingsfile {

namespace {

enum Op : unsigned char {
    PROTO = 0x80,
    FRAME = 0x95,
    EMPTY_LIST = 0x5D,
    MEMOIZE = 0x94,
    MARK = 0x28,
    BININT1 = 0x4B,
    BININT2 = 0x4D,
    BININT = 0x4A,
    SHORT_BINUNICODE = 0x8C,
    BINUNICODE = 0x58,
    APPENDS = 0x65,
    STOP = 0x2E,
};

void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads the stream front to back; every read checks what remains first.
class Reader {
public:
    explicit Reader(std::string_view data) : d_(data) {}
    bool done() const { return pos_ >= d_.size(); }
    unsigned char byte() {
        need(1);
        return static_cast<unsigned char>(d_[pos_++]);
    }
    std::uint64_t le(int bytes) {
        need(bytes);
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint64_t(static_cast<unsigned char>(d_[pos_ + i])) << (8 * i);
        pos_ += bytes;
        return v;
    }
    std::string_view take(std::uint64_t n) {
        need(n);
        auto s = d_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    std::uint64_t remaining() const { return d_.size() - pos_; }

private:
    void need(std::uint64_t n) const {
        if (n > d_.size() - pos_) throw FormatError("the settings stream ends early");
    }
    std::string_view d_;
    size_t pos_ = 0;
};

}  // namespace

std::string encode(const std::vector<appstate::Value>& values) {
    std::string body;
    body += static_cast<char>(EMPTY_LIST);
    body += static_cast<char>(MEMOIZE);
    body += static_cast<char>(MARK);
    for (const auto& v : values) {
        if (v.is_integer()) {
            const std::int64_t i = v.integer();
            if (i >= 0 && i <= 0xFF) {
                body += static_cast<char>(BININT1);
                put_le(body, i, 1);
            } else if (i >= 0 && i <= 0xFFFF) {
                body += static_cast<char>(BININT2);
                put_le(body, i, 2);
            } else if (i >= INT32_MIN && i <= INT32_MAX) {
                body += static_cast<char>(BININT);
                put_le(body, static_cast<std::uint32_t>(static_cast<std::int32_t>(i)), 4);
            } else {
                throw FormatError("an integer too large for the settings file");
            }
        } else if (v.is_text()) {
            const std::string& t = v.text();
            if (t.size() < 256) {
                body += static_cast<char>(SHORT_BINUNICODE);
                put_le(body, t.size(), 1);
            } else {
                if (t.size() > 0xFFFFFFFFull) throw FormatError("a text too long for the settings file");
                body += static_cast<char>(BINUNICODE);
                put_le(body, t.size(), 4);
            }
            body += t;
            body += static_cast<char>(MEMOIZE);
        } else {
            throw FormatError("the settings file holds only integers and texts");
        }
    }
    body += static_cast<char>(APPENDS);
    body += static_cast<char>(STOP);

    std::string out;
    out += static_cast<char>(PROTO);
    out += static_cast<char>(4);
    out += static_cast<char>(FRAME);
    put_le(out, body.size(), 8);
    return out + body;
}

std::vector<appstate::Value> decode(std::string_view stream) {
    Reader r(stream);
    // The stack holds the list (once pushed), a mark, and the values above it.
    bool have_list = false, marked = false;
    std::vector<appstate::Value> list, pending;
    bool proto_seen = false;
    for (;;) {
        const unsigned char op = r.byte();
        switch (op) {
        case PROTO:
            if (proto_seen || r.byte() != 4) throw FormatError("not a version-4 settings stream");
            proto_seen = true;
            break;
        case FRAME:
            if (r.le(8) > r.remaining()) throw FormatError("the frame runs past the end of the data");
            break;
        case EMPTY_LIST:
            if (have_list) throw FormatError("a second list in the settings stream");
            have_list = true;
            break;
        case MEMOIZE:
            if (!have_list) throw FormatError("nothing to remember");
            break;
        case MARK:
            if (!have_list || marked) throw FormatError("a mark out of place");
            marked = true;
            break;
        case BININT1:
        case BININT2:
        case BININT: {
            if (!marked) throw FormatError("a value outside the list");
            const int bytes = op == BININT1 ? 1 : op == BININT2 ? 2 : 4;
            std::uint64_t raw = r.le(bytes);
            std::int64_t v = bytes == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(raw))
                                        : static_cast<std::int64_t>(raw);
            pending.emplace_back(v);
            break;
        }
        case SHORT_BINUNICODE:
        case BINUNICODE: {
            if (!marked) throw FormatError("a value outside the list");
            const std::uint64_t n = op == SHORT_BINUNICODE ? r.byte() : r.le(4);
            if (n > r.remaining()) throw FormatError("a text runs past the end of the data");
            const std::string_view chars = r.take(n);
            if (!text::valid_utf8(chars)) throw FormatError("a text that is not UTF-8");
            pending.emplace_back(std::string(chars));
            break;
        }
        case APPENDS:
            if (!marked) throw FormatError("appends without a mark");
            for (auto& v : pending) list.push_back(std::move(v));
            pending.clear();
            marked = false;
            break;
        case STOP:
            if (!have_list || marked) throw FormatError("the settings stream stops before its list is whole");
            return list;
        default:
            throw FormatError("an unknown opcode in the settings stream");
        }
    }
}

std::string installed_path(const std::string& home) {
    const std::string base = home.empty() ? "~" : home;
    return os::settings_folder(base) + os::separator + "Tessivo Settings.dat";
}

bool secret_service_allowed = true;

secrets::Options token_protection() {
    secrets::Options o;
    o.use_secret_service = secret_service_allowed;
    const std::string home = appstate::home_folder();
    if (!home.empty()) o.key_file = home + "/.local/share/tessivo/settings.key";
    return o;
}

namespace {

// A token pair stored in sealed form that this run cannot open (no Secret
// Service and no key file this time): the slots hold no tokens, and the stored
// texts are written back as they are while the slots still hold what loading
// put there, so that a later run with the key opens them again.
struct Unopened {
    std::optional<appstate::Value> stored[2];
    appstate::Value shown[2];
};
Unopened unopened;

// Settings files that existed but could not be read this run and are still
// in place, because they could not be moved aside at start-up (absolute paths).
std::set<std::string> unreadable;

// What the user is to be told about this run's loading.
std::vector<std::string> warnings;

std::string absolute(const std::string& path) {
    std::error_code ec;
    const auto a = std::filesystem::absolute(path, ec);
    return ec ? path : a.lexically_normal().string();
}

appstate::Value protected_form(const appstate::Value& v) {
    if (!v.is_text()) return v;
    return secrets::protect(v.text(), token_protection());
}

// The stored form of token slot i (0: userkey, 1: usertoken).
appstate::Value stored_form(const appstate::Value& v, int i) {
    if (unopened.stored[i] && v == unopened.shown[i]) return *unopened.stored[i];
    return protected_form(v);
}

// Sets userkey and usertoken from elements 1 and 2 of a list (those it has).
// Texts in sealed form are opened; any other value is taken as it is. True
// when sealed tokens could not be opened.
bool restore_tokens(const std::vector<appstate::Value>& list) {
    appstate::Value* slots[] = {&g.userkey, &g.usertoken};
    const size_t n = std::min<size_t>(list.size(), 3);
    std::vector<appstate::Value> clear;
    bool locked = false;
    for (size_t i = 1; i < n; ++i) {
        const appstate::Value& v = list[i];
        std::optional<std::string> opened;
        if (v.is_text() && secrets::sealed_form(v.text())) {
            opened = secrets::unprotect(v.text(), token_protection());
            locked = locked || !opened;
        }
        clear.push_back(opened ? appstate::Value(*opened) : v);
    }
    if (n > 1) unopened = {};  // a list without tokens leaves those of the file before
    for (size_t i = 0; i + 1 < n; ++i) {
        if (locked) {
            // Half a pair, or sealed text, cannot sign anything: no tokens this run.
            unopened.stored[i] = list[i + 1];
            *slots[i] = appstate::Value();
            unopened.shown[i] = *slots[i];
        } else {
            *slots[i] = clear[i];
        }
    }
    return locked;
}

// Keeps a file that could not be read beside itself before it is written
// over: the tokens it may hold are not lost without a trace.
std::string set_aside(const std::string& path) {
    const std::string aside = path + ".unreadable";
    std::error_code ec;
    std::filesystem::rename(utf8::to_path(path), utf8::to_path(aside), ec);
    if (ec) throw std::runtime_error("cannot keep the unreadable " + path + " aside: " + ec.message());
    spdlog::error("The settings file {} could not be read at start-up; it is kept as {}", absolute(path),
                  absolute(aside));
    return absolute(aside);
}

// Removes what interrupted saves left behind: temporary files of this target
// older than a minute (a younger one may be another save's, in progress).
void remove_stale_temporaries(const std::filesystem::path& dir, const std::string& name) {
    namespace fs = std::filesystem;
    const std::string prefix = "." + name + ".";
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (f.compare(0, prefix.size(), prefix) != 0) continue;
        // mkstemp's six characters, or the fixed name the Windows save uses.
        const std::string tail = f.substr(prefix.size());
        const auto alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
        const bool ours = tail == "tmp" || (tail.size() == 6 && std::all_of(tail.begin(), tail.end(), alnum));
        std::error_code age_ec;
        const auto written = fs::last_write_time(it->path(), age_ec);
        if (ours && !age_ec && now - written > std::chrono::minutes(1) && it->is_regular_file(age_ec))
            fs::remove(it->path(), age_ec);
    }
}

// Reads one file's list; false when the file is not there.
bool read_file(const std::string& path, std::vector<appstate::Value>& out) {
    std::error_code ec;
    const auto file = utf8::to_path(path);
    if (!std::filesystem::exists(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > (1u << 20)) throw std::runtime_error("not a settings file: " + path);
    std::string bytes(size, '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) throw std::runtime_error("cannot read " + path);
    out = decode(bytes);
    return true;
}

}  // namespace

namespace {

// A settings file that could not be read goes aside at once, so that the user
// can be told where it is; if it cannot, the first save tries again before it
// writes over it.
void keep_unreadable(const std::string& path, bool restored_before) {
    std::string kept;
    try {
        kept = set_aside(path);
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
        unreadable.insert(absolute(path));
    }
    std::string text = "Your settings could not be read from " + absolute(path) + ", so " +
                       (restored_before ? "the settings of " + absolute(installed_path(appstate::home_folder()))
                                        : std::string("the default settings")) +
                       " are used, and Twitter may need to be authorised again. ";
    text += kept.empty() ? "The file stays where it is until the settings are saved." : "The old file was kept as " + kept + ".";
    warnings.push_back(text);
}

// Sealed tokens whose key file is damaged can never be opened: the key goes
// aside for a new one, the tokens are dropped, and the user is told.
void check_token_key(bool locked) {
    const secrets::Options o = token_protection();
    if (!locked || !secrets::key_file_unusable(o)) return;
    std::string text = "The stored Twitter authorisation could not be opened, because its key file " + o.key_file +
                       " is damaged. Please authorise Twitter again in Program Settings.";
    try {
        const std::string kept = secrets::set_key_file_aside(o);
        spdlog::error("The token key file {} could not be used; it is kept as {}", o.key_file, kept);
        text += " The damaged file was kept as " + kept + ".";
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
    }
    unopened = {};
    warnings.push_back(text);
}

}  // namespace

void load() {
    unopened = {};
    unreadable.clear();
    warnings.clear();
    bool restored = false, locked = false;
    try {
        for (const std::string& path : {installed_path(appstate::home_folder()), std::string(portable_path)}) {
            std::vector<appstate::Value> list;
            try {
                if (!read_file(path, list)) continue;
            } catch (...) {
                keep_unreadable(path, restored);
                break;
            }
            // A short list sets what it has and ends the loading there.
            if (list.empty()) break;
            g.portable = list[0];
            locked = restore_tokens(list) || locked;
            restored = true;
            if (list.size() < 3) break;
        }
        check_token_key(locked);
    } catch (...) {
        // Start-up goes on with what was restored so far.
    }
}

std::vector<std::string> take_warnings() {
    std::vector<std::string> out;
    out.swap(warnings);
    return out;
}

void write_replacing(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    const fs::path target = utf8::to_path(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    remove_stale_temporaries(dir, target.filename().string());
    os::write_replacing(target, bytes, path);
}

void save() {
    const std::string path = g.portable == 1 ? std::string(portable_path) : installed_path(appstate::home_folder());
    const std::string bytes = encode({g.portable, stored_form(g.userkey, 0), stored_form(g.usertoken, 1)});
    if (unreadable.count(absolute(path))) {
        set_aside(path);
        unreadable.erase(absolute(path));
    }
    write_replacing(path, bytes);
}

}  // namespace settingsfile
