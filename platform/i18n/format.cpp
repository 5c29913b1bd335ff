#include "i18n.h"

namespace i18n {

std::string format(std::string_view pattern, const std::vector<std::string_view>& given) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            out += pattern[i++];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %s, %d, or the same with a position: %2$s.
        size_t j = i + 1, position = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && position < 100)
            position = position * 10 + static_cast<size_t>(pattern[j++] - '0');
        const bool positional = j > i + 1 && j < pattern.size() && pattern[j] == '$' && position > 0;
        if (positional) ++j;
        else j = i + 1;
        const size_t index = positional ? position - 1 : next;
        if (j < pattern.size() && (pattern[j] == 's' || pattern[j] == 'd') && index < given.size()) {
            out += given[index];
            if (!positional) ++next;
            i = j + 1;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

}  // namespace i18n
