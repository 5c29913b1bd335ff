// The program's texts in the user's language, from GNU gettext catalogues
// (<folder>/<language>/LC_MESSAGES/tessivo.mo). English is the language the
// texts are written in: it needs no catalogue and is what is left when none is found.
// One shared library, so that the window, the tools and the command line read
// the one catalogue chosen at start-up.
#pragma once

#include "export.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace i18n {

// The messages of one .mo file: each original text with its translation.
class I18N_API Catalogue {
public:
    using Entries = std::map<std::string, std::string, std::less<>>;
    explicit Catalogue(Entries entries) : entries_(std::move(entries)) {}
    // The translation of msgid, or nullptr when there is none. It lives as long
    // as the catalogue; a plural entry gives its first form.
    const char* find(std::string_view msgid) const;
    size_t size() const { return entries_.size(); }

private:
    Entries entries_;
};

// The catalogue in a .mo file's bytes, of either byte order; nothing when the
// bytes are not one whole: a wrong magic number or revision, or a table or a
// string that is not all inside them. The hash table is not read. Entries with a
// context ("ctxt\4id") are kept under that key, as gettext keeps them.
I18N_API std::optional<Catalogue> read_mo(std::string_view bytes);

// The names of languages the environment asks for, most wanted first, as they are
// written there: LANGUAGE's colon-separated list when it is set and not empty,
// else the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, else
// none. gettext's order; unlike gettext, LANGUAGE counts under the C locale too
// (nothing here calls setlocale, so there is no locale to ask).
I18N_API std::vector<std::string> requested(const std::function<const char*(const char*)>& getenv);

// The catalogue names to try for such names, in order. "de_DE.UTF-8@euro" gives
// "de_DE" then "de"; "pt_BR" gives "pt_BR" then "pt"; Windows' "pt-BR" is read as
// "pt_BR" and "zh-Hans-CN" as "zh_CN". The list ends at the first name that means
// English, as the texts need no catalogue for it: "C", "POSIX" (with any codeset)
// or an English one, after its own catalogue names ("en_GB", "en"). Names that
// are no language ("../x", "1") are passed over.
I18N_API std::vector<std::string> candidates(const std::vector<std::string>& names);

// What this process is asked for: the environment's names, or when it names
// none, the system's own list (Windows' display languages), as candidates.
I18N_API std::vector<std::string> user_languages();

// Where catalogues are looked for by a program at exe: <exe folder>/../share/locale
// (the Linux install, which can be moved as a whole) or <exe folder>/locale
// (Windows and its portable folder); and in a build tree (its CMakeCache.txt one
// folder up from the executable's), <build>/locale, where the build puts them.
I18N_API std::vector<std::filesystem::path> catalogue_folders(const std::filesystem::path& exe);
// The same for this process's executable.
I18N_API std::vector<std::filesystem::path> catalogue_folders();

// Loads the first "tessivo.mo" that reads whole, trying each language in turn
// under each folder, and uses it from then on; none found (or an empty list):
// English. May be called again (a test choosing another language); texts tr()
// gave before stay valid.
I18N_API void init(const std::vector<std::filesystem::path>& folders, const std::vector<std::string>& languages);
// The same for the user's languages.
I18N_API void init(const std::vector<std::filesystem::path>& folders);

// The translation of msgid, or msgid itself when the catalogue has none or there
// is no catalogue. Safe from any thread.
I18N_API const char* tr(const char* msgid);

// The pattern with its placeholders filled in: each %s or %d by the next of
// values, %N$s or %N$d by the Nth (a translation may reorder them), %% by %.
// A value is put in as it is, never read as a pattern; a placeholder without
// a value, or any other %, stays as it is written.
I18N_API std::string format(std::string_view pattern, const std::vector<std::string_view>& values);

// The language of the catalogue in use ("de", "pt_BR"); empty for English.
I18N_API std::string language();

}  // namespace i18n
