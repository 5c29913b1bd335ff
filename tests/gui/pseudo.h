// The window in the pseudo-language (scripts/pseudo-po.py), made from the
// program's own template: every letter of a translated text is accented, so a
// plain word on the screen is one that was never marked or never looked up.
#pragma once

#include "wx_gtest.h"

#include <translations.h>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <regex>
#include <string>

// The program speaks the pseudo-language while this lives, English after.
struct InPseudoLanguage {
    InPseudoLanguage() { tesscore::use_translations({TESSIVO_TEST_LOCALE}, {TESSIVO_PSEUDO_LANGUAGE}); }
    ~InPseudoLanguage() { tesscore::use_translations({}, {}); }
    InPseudoLanguage(const InPseudoLanguage&) = delete;
    InPseudoLanguage& operator=(const InPseudoLanguage&) = delete;
};

// Whether a text (UTF-8) is shown translated: it holds a translation's brackets
// and no word of plain letters (numbers and punctuation are kept as they are).
inline ::testing::AssertionResult InPseudo(const std::string& text) {
    static const std::regex word("[A-Za-z]{2,}");
    if (text.find('[') == std::string::npos)
        return ::testing::AssertionFailure() << "\"" << text << "\" is no translation";
    std::smatch m;
    if (std::regex_search(text, m, word))
        return ::testing::AssertionFailure() << "\"" << text << "\" has \"" << m.str() << "\" in English";
    return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult InPseudo(const wxString& shown) { return InPseudo(shown.utf8_string()); }
// Not by way of wxString: under the C locale it takes a char* for ASCII.
inline ::testing::AssertionResult InPseudo(const char* text) { return InPseudo(std::string(text)); }

// Answers a message box with button once its caption and, unless it comes
// from elsewhere, its text are seen translated.
class ExpectTranslatedMessage : public wxExpectModalBase<wxMessageDialog, ExpectTranslatedMessage> {
public:
    enum Text { translated, elsewhere };
    explicit ExpectTranslatedMessage(int button = wxID_OK, Text text = translated) : m_button(button), m_text(text) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_TRUE(InPseudo(dlg->GetCaption())) << "the caption";
        if (m_text == translated) {
            EXPECT_TRUE(InPseudo(dlg->GetMessage())) << "the message";
        }
        return m_button;
    }
    wxString GetDefaultDescription() const override { return "a message box in the pseudo-language"; }

private:
    int m_button;
    Text m_text;
};

// Answers a prompt with OK and its field empty once its title and its name
// (the question, as a screen reader reads it) are seen translated.
class ExpectTranslatedPrompt : public wxExpectModalBase<wxTextEntryDialog, ExpectTranslatedPrompt> {
protected:
    int OnInvoked(wxTextEntryDialog* dlg) const override {
        EXPECT_TRUE(InPseudo(dlg->GetTitle())) << "the title";
        EXPECT_TRUE(InPseudo(dlg->GetName())) << "the question";
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "a prompt in the pseudo-language"; }
};
