#pragma once

// The PATH as Windows keeps it: entries separated by ";". Edits change whole
// entries only and keep every other byte as it was, so that removing what was
// added gives back exactly the PATH that was there before.

#include <functional>
#include <optional>
#include <string>

namespace pathlist {

// Why a folder may not go on the PATH, or "" when it may.
std::wstring refusal(const std::wstring& folder);

// Whether an entry names the folder: letters in either case, a trailing "\",
// surrounding spaces or quotes aside; `expand` (for "%ProgramFiles%\…") may be empty.
bool same_folder(const std::wstring& entry, const std::wstring& folder,
                 const std::function<std::wstring(const std::wstring&)>& expand = {});

// The PATH with the folder appended, or nothing when an entry already names it.
std::optional<std::wstring> with(const std::wstring& path, const std::wstring& folder,
                                 const std::function<std::wstring(const std::wstring&)>& expand = {});

// The PATH without its last entry that is exactly the folder (as `with`
// appended it), or nothing when there is none.
std::optional<std::wstring> without(const std::wstring& path, const std::wstring& folder);

// Whether folder lies inside one of the roots (whole names: "C:\Program Files2" is not in "C:\Program Files").
bool inside(const std::wstring& folder, const std::wstring& root);

}  // namespace pathlist
