#include "translations.h"

#include <i18n.h>

#include <wx/translation.h>

namespace tesscore {

void use_translations() {
    const auto folders = i18n::catalogue_folders();
    i18n::init(folders);
    const std::string language = i18n::language();
    if (language.empty()) return;
    for (const auto& folder : folders) {
        const std::u8string name = folder.u8string();
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString::FromUTF8(std::string(name.begin(), name.end())));
    }
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    translations->SetLanguage(wxString::FromUTF8(language));
    translations->AddStdCatalog();
    translations->AddCatalog("tessivo");
}

}  // namespace tesscore
