// Reading what the program says in the pseudo-language (scripts/pseudo-po.py),
// whose translations have no ASCII letter of their own.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace pseudo {

// The English a text said in the pseudo-language still holds: its first run of
// ASCII letters once each of kept (what stays as it is: names, options, data
// from a server) is taken out wherever no ASCII letter stands beside it. Empty
// when there is none.
inline std::string english_left(std::string text, const std::vector<std::string>& kept) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (const std::string& word : kept) {
        if (word.empty()) continue;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
            const size_t end = at + word.size();
            if ((at == 0 || !letter(text[at - 1])) && (end == text.size() || !letter(text[end]))) text.erase(at, word.size());
            else at = end;
        }
    }
    size_t b = 0;
    while (b < text.size() && !letter(text[b])) ++b;
    size_t e = b;
    while (e < text.size() && letter(text[e])) ++e;
    return text.substr(b, e - b);
}

// The messages of a gettext template, as the sources write them (the header left out).
inline std::vector<std::string> template_messages(const std::string& pot) {
    std::vector<std::string> out;
    std::ifstream in(pot, std::ios::binary);
    std::string* open = nullptr;  // the msgid whose continuation lines follow
    std::string ignored;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("msgid \"", 0) == 0) {
            out.emplace_back();
            open = &out.back();
            line.erase(0, 6);
        } else if (line.rfind("\"", 0) != 0) {
            open = line.rfind("msgstr", 0) == 0 || line.rfind("msgid_plural", 0) == 0 ? &ignored : nullptr;
            continue;
        }
        if (!open) continue;
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            if (line[i] != '\\') {
                *open += line[i];
                continue;
            }
            const char c = line[++i];
            *open += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
    }
    std::erase(out, std::string());
    return out;
}

}  // namespace pseudo
