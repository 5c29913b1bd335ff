#include "pathlist.h"

#include <cwctype>
#include <vector>

namespace pathlist {

namespace {

struct Span {
    size_t begin, end;  // [begin, end) of one entry, separators excluded
};

std::vector<Span> entries(const std::wstring& path) {
    std::vector<Span> out;
    size_t begin = 0;
    for (;;) {
        const size_t sep = path.find(L';', begin);
        out.push_back({begin, sep == std::wstring::npos ? path.size() : sep});
        if (sep == std::wstring::npos) return out;
        begin = sep + 1;
    }
}

std::wstring folded(std::wstring s) {
    for (auto& c : s) c = c < 128 ? static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))) : c;
    return s;
}

// An entry or folder as compared: no surrounding blanks or quotes, no trailing separators, one case.
std::wstring normal(std::wstring s) {
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && blank(s[lead])) ++lead;
    s.erase(0, lead);
    if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"') s = s.substr(1, s.size() - 2);
    while (!s.empty() && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
    for (auto& c : s)
        if (c == L'/') c = L'\\';
    return folded(s);
}

}  // namespace

std::wstring refusal(const std::wstring& folder) {
    if (normal(folder).empty()) return L"no folder was named";
    if (folder.find(L';') != std::wstring::npos)
        return L"the folder's name holds \";\", which separates the PATH's entries";
    if (folder.find(L'"') != std::wstring::npos) return L"the folder's name holds a quotation mark";
    // The PATH is kept as an expandable string: "%…%" in a name would be read as a variable.
    if (folder.find(L'%') != std::wstring::npos) return L"the folder's name holds \"%\", which the PATH reads as a variable";
    return L"";
}

bool same_folder(const std::wstring& entry, const std::wstring& folder,
                 const std::function<std::wstring(const std::wstring&)>& expand) {
    const std::wstring want = normal(folder);
    if (want.empty()) return false;
    if (normal(entry) == want) return true;
    return expand && entry.find(L'%') != std::wstring::npos && normal(expand(entry)) == want;
}

std::optional<std::wstring> with(const std::wstring& path, const std::wstring& folder,
                                 const std::function<std::wstring(const std::wstring&)>& expand) {
    for (const Span& e : entries(path))
        if (same_folder(path.substr(e.begin, e.end - e.begin), folder, expand)) return std::nullopt;
    if (path.empty()) return folder;
    // A PATH that ends in ";" keeps its ending, so that `without` gives it back as it was.
    if (path.back() == L';') return path + folder + L";";
    return path + L";" + folder;
}

std::optional<std::wstring> without(const std::wstring& path, const std::wstring& folder) {
    const auto all = entries(path);
    for (size_t i = all.size(); i-- > 0;) {
        const Span e = all[i];
        if (!same_folder(path.substr(e.begin, e.end - e.begin), folder)) continue;
        std::wstring out = path;
        if (i > 0)
            out.erase(e.begin - 1, e.end - e.begin + 1);  // with the separator before it
        else
            out.erase(e.begin, e.end - e.begin + (e.end < path.size() ? 1 : 0));
        return out;
    }
    return std::nullopt;
}

bool inside(const std::wstring& folder, const std::wstring& root) {
    const std::wstring f = normal(folder), r = normal(root);
    if (r.empty() || f.size() <= r.size() + 1 || f.compare(0, r.size(), r) != 0 || f[r.size()] != L'\\')
        return false;
    // "C:\Program Files\..\Users" would leave the root again.
    const std::wstring rest = f.substr(r.size()) + L"\\";
    return rest.find(L"\\..\\") == std::wstring::npos && rest.find(L"\\.\\") == std::wstring::npos;
}

}  // namespace pathlist
