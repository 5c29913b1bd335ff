// The settings stream: a version-4 serialisation stream of one list of
// integers and texts, written and read strictly.
#include "settingsstream.h"

#include <utf8.h>

#include <cstdint>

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

// Writes the low bytes of v, least significant first: 300 in two bytes becomes 2C 01. Higher bits
// are dropped silently, so the caller must pick a width that holds the value.
void put_le(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads the stream front to back; every read checks what remains first.
class Reader {
public:
    // Keeps a view, not a copy, so the caller's bytes must outlive the reader.
    explicit Reader(std::string_view data) : d_(data) {}
    bool done() const { return pos_ >= d_.size(); }
    unsigned char byte() {
        need(1);
        return static_cast<unsigned char>(d_[pos_++]);
    }
    std::uint64_t le(int bytes) {
        need(bytes);
        std::uint64_t v = 0;
        // The cast through unsigned char stops a byte of 0x80 or more from being sign-extended
        // over the higher bytes.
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
        // pos_ never passes the size, so the subtraction cannot wrap; testing pos_ + n instead
        // could overflow for a huge length.
        if (n > d_.size() - pos_) throw FormatError("the settings stream ends early");
    }
    std::string_view d_;
    size_t pos_ = 0;
};

}  // namespace

// Builds the body first, because the frame header in front of it carries its length. An
// unsupported value throws before anything is returned, so no partial stream gets out.
std::string encode(const std::vector<appstate::Value>& values) {
    std::string body;
    body += static_cast<char>(EMPTY_LIST);
    body += static_cast<char>(MEMOIZE);
    body += static_cast<char>(MARK);
    for (const auto& v : values) {
        if (v.is_integer()) {
            const std::int64_t i = v.integer();
            // The one-byte and two-byte forms are unsigned, so a negative number goes to the
            // four-byte form however small it is: 200 takes one byte, 300 two, -2 four.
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
            // The length counts UTF-8 bytes, not characters, and must fit the single length byte:
            // 255 bytes still take the short form, 256 the long one.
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
    // The length covers the body alone, from the list opcode through STOP. For a list holding just
    // 0 the body is 5D 94 28 4B 00 65 2E, so 7 is written.
    put_le(out, body.size(), 8);
    return out + body;
}

namespace {

// The reader's stack: the list (once pushed), a mark, and the values above it.
class Decoder {
public:
    explicit Decoder(std::string_view stream) : r_(stream) {}

    std::vector<appstate::Value> run() {
        for (;;) {
            const unsigned char op = r_.byte();
            if (op == STOP) return stop();
            step(op);
        }
    }

private:
    void step(unsigned char op) {
        switch (op) {
        case PROTO: return proto();
        case FRAME: return frame();
        case EMPTY_LIST: return empty_list();
        case MEMOIZE:
            // Nothing is stored, since no accepted opcode refers back to a remembered object.
            if (!have_list_) throw FormatError("nothing to remember");
            return;
        case MARK: return mark();
        case BININT1: return integer(1);
        case BININT2: return integer(2);
        case BININT: return integer(4);
        case SHORT_BINUNICODE: return text(1);
        case BINUNICODE: return text(4);
        case APPENDS: return appends();
        default: throw FormatError("an unknown opcode in the settings stream");
        }
    }

    void proto() {
        // A repeated header fails on the first test, before its version byte is read.
        if (proto_seen_ || r_.byte() != 4) throw FormatError("not a version-4 settings stream");
        proto_seen_ = true;
    }
    void frame() {
        if (r_.le(8) > r_.remaining()) throw FormatError("the frame runs past the end of the data");
    }
    void empty_list() {
        if (have_list_) throw FormatError("a second list in the settings stream");
        have_list_ = true;
    }
    void mark() {
        if (!have_list_ || marked_) throw FormatError("a mark out of place");
        marked_ = true;
    }
    void integer(int bytes) {
        if (!marked_) throw FormatError("a value outside the list");
        const std::uint64_t raw = r_.le(bytes);
        // Only the four-byte form is signed: FE FF FF FF gives -2, while a one-byte FF stays 255.
        // Both branches widen to 64 bits, so the sign survives.
        pending_.emplace_back(bytes == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(raw))
                                         : static_cast<std::int64_t>(raw));
    }
    void text(int length_bytes) {
        if (!marked_) throw FormatError("a value outside the list");
        const std::uint64_t n = r_.le(length_bytes);
        if (n > r_.remaining()) throw FormatError("a text runs past the end of the data");
        const std::string_view chars = r_.take(n);
        // Checked before the text is stored, so every text in the returned list is valid UTF-8.
        if (!utf8::valid(chars)) throw FormatError("a text that is not UTF-8");
        pending_.emplace_back(std::string(chars));
    }
    // Moves the values gathered since the mark into the list in stream order. Clearing the mark
    // lets another marked batch follow.
    void appends() {
        if (!marked_) throw FormatError("appends without a mark");
        for (auto& v : pending_) list_.push_back(std::move(v));
        pending_.clear();
        marked_ = false;
    }
    std::vector<appstate::Value> stop() {
        // An open mark means its values never reached the list. An empty list needs no mark, so 5D
        // 2E decodes to no values.
        if (!have_list_ || marked_) throw FormatError("the settings stream stops before its list is whole");
        // Moves the list out, which leaves the decoder fit for one run only.
        return std::move(list_);
    }

    Reader r_;
    bool proto_seen_ = false, have_list_ = false, marked_ = false;
    std::vector<appstate::Value> list_, pending_;
};

}  // namespace

// Texts are copied out of the stream while decoding, so the result may outlive the bytes passed
// in.
std::vector<appstate::Value> decode(std::string_view stream) { return Decoder(stream).run(); }

}  // namespace settingsfile
