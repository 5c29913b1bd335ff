// GNU gettext's .mo format: a header of seven 32-bit numbers (magic, revision,
// count, the offsets of the originals' and the translations' tables, the hash
// table's size and offset), then two tables of (length, offset) pairs, one per
// message, pointing at NUL-terminated strings.
#include "i18n.h"

#include <cstdint>

namespace i18n {

namespace {

constexpr uint32_t magic = 0x950412de;
constexpr size_t header_size = 28;

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    // Which byte order the file is in; false when it is no .mo file.
    bool start() {
        if (bytes_.size() < header_size) return false;
        swap_ = false;
        if (number(0) == magic) return true;
        swap_ = true;
        return number(0) == magic;
    }

    // The 32-bit number at a place the caller has checked.
    uint32_t number(size_t at) const {
        const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes_[at + i])); };
        return swap_ ? b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3) : b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
    }

    // Whether count entries of 8 bytes from offset are all inside the file.
    bool table_fits(uint64_t offset, uint64_t count) const { return offset + count * 8 <= bytes_.size(); }

    // The string of entry i of the table at offset, its NUL included in the file;
    // nothing when it is not.
    std::optional<std::string_view> string(uint64_t table, uint64_t i) const {
        const uint64_t length = number(table + i * 8), offset = number(table + i * 8 + 4);
        if (offset + length >= bytes_.size() || bytes_[offset + length] != '\0') return std::nullopt;
        return bytes_.substr(offset, length);
    }

private:
    std::string_view bytes_;
    bool swap_ = false;
};

// The first of the NUL-separated forms of a plural entry (the whole of any other).
std::string_view first_form(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace

const char* Catalogue::find(std::string_view msgid) const {
    const auto it = entries_.find(msgid);
    return it == entries_.end() ? nullptr : it->second.c_str();
}

std::optional<Catalogue> read_mo(std::string_view bytes) {
    Reader r(bytes);
    if (!r.start()) return std::nullopt;
    // Major revisions 0 and 1 share these tables; 1 only adds what is read here never.
    if (r.number(4) >> 16 > 1) return std::nullopt;
    const uint64_t count = r.number(8), originals = r.number(12), translations = r.number(16);
    if (!r.table_fits(originals, count) || !r.table_fits(translations, count)) return std::nullopt;
    Catalogue::Entries entries;
    for (uint64_t i = 0; i < count; ++i) {
        const auto original = r.string(originals, i);
        const auto translation = r.string(translations, i);
        if (!original || !translation) return std::nullopt;
        // The empty original carries the catalogue's header, not a message; an
        // empty translation is none.
        const std::string_view id = first_form(*original), text = first_form(*translation);
        if (id.empty() || text.empty()) continue;
        entries.emplace(std::string(id), std::string(text));
    }
    return Catalogue(std::move(entries));
}

}  // namespace i18n
