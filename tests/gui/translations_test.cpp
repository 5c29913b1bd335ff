// The window and the tools in one language: wx's texts and the program's own.
#include "wx_gtest.h"

#include <fakes.h>
#include <i18n.h>
#include <translations.h>

#include <wx/translation.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class Translations : public ::testing::Test {
protected:
    void TearDown() override {
        tesscore::use_translations({}, {});
        if (!folder.empty()) fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_F(Translations, TheWindowAndTheToolsReadTheCatalogueChosen) {
    // unit/i18n/sample.po, as the build compiled it, as the German catalogue.
    folder = fakes::make_temp_dir("tessivo-gui-de");
    fs::create_directories(folder / "de" / "LC_MESSAGES");
    fs::copy_file(fs::path(TESSIVO_I18N_BUILT) / "sample-le.mo", folder / "de" / "LC_MESSAGES" / "tessivo.mo");

    tesscore::use_translations({folder}, {"de_DE", "de"});
    ASSERT_EQ("de", i18n::language());
    ASSERT_NE(nullptr, wxTranslations::Get());
    EXPECT_EQ("Fehler.", wxGetTranslation("Error.").utf8_string());
    EXPECT_STREQ("Fehler.", i18n::tr("Error."));
    EXPECT_EQ("Öffnen", wxGetTranslation("Open", wxString(), "menu").utf8_string());
    EXPECT_EQ("Not translated.", wxGetTranslation("Not translated.").utf8_string());
#ifndef _WIN32
    // wx's own catalogue, from the system (Debian's wx3.2-i18n); on Windows the
    // program's folder carries a copy of it.
    EXPECT_EQ("Abbrechen", wxGetTranslation("Cancel").utf8_string());
#endif

    // A folder named as the build names it (under Wine, a path without a drive).
    tesscore::use_translations({fs::path(TESSIVO_I18N_BUILT) / "locale"}, {TESSIVO_PSEUDO_LANGUAGE});
    ASSERT_EQ(TESSIVO_PSEUDO_LANGUAGE, i18n::language());
    EXPECT_EQ("[Éŕŕöŕ].", wxGetTranslation("Error.").utf8_string());
    EXPECT_STREQ("[Éŕŕöŕ].", i18n::tr("Error."));

    // English first: wx has no translations at all, as before there were any.
    tesscore::use_translations({folder}, i18n::candidates({"en_US.UTF-8", "de_DE.UTF-8"}));
    EXPECT_EQ("", i18n::language());
    EXPECT_EQ(nullptr, wxTranslations::Get());
    EXPECT_EQ("Cancel", wxGetTranslation("Cancel").utf8_string());
    EXPECT_EQ("Error.", wxGetTranslation("Error.").utf8_string());
    EXPECT_STREQ("Error.", i18n::tr("Error."));
}

}  // namespace
