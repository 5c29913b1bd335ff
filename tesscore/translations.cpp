#include "translations.h"

#include <i18n.h>

#include <wx/translation.h>

namespace tesscore {

void use_translations() { use_translations(i18n::catalogue_folders(), i18n::user_languages()); }

void use_translations(const std::vector<std::filesystem::path>& folders, const std::vector<std::string>& languages) {
    i18n::init(folders, languages);
    const std::string language = i18n::language();
    if (language.empty()) {
        wxTranslations::Set(nullptr);
        return;
    }
    for (const auto& folder : folders) {
        // wx looks relative to the working folder of the moment, and on Windows
        // takes a path without its drive ("/work/..." under Wine) for none.
        std::error_code error;
        const std::u8string name = std::filesystem::absolute(folder, error).make_preferred().u8string();
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(std::string(name.begin(), name.end())));
    }
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    // The language whose catalogue platform/i18n took, not wx's own choice.
    translations->SetLanguage(wxString::FromUTF8(language));
    translations->AddStdCatalog();
    translations->AddCatalog("tessivo");
}

}  // namespace tesscore
