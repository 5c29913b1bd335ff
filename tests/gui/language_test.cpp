// The window's own texts in the user's language: its screens, their controls,
// what a screen reader is told of them, its prompts and its message boxes.
#include "atk_util.h"
#include "frame_test.h"
#include "pseudo.h"

#include <appstate.h>
#include <workers.h>

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <thread>

namespace {

class InTheUsersLanguage : public FrameTest {
protected:
    // Chooses a main-menu row as the list's activation would, by the text it shows.
    void choose(long row) {
        wxListEvent ev(wxEVT_LIST_ITEM_ACTIVATED, frame->menu->GetId());
        wxListItem item;
        item.SetText(frame->menu->row_text(row));
        ev.SetItem(item);
        frame->menuitems(ev);
    }
    // Every text a screen shows or names a control by, and the screen's own name.
    static void expect_translated(wxWindow* screen) {
        EXPECT_TRUE(InPseudo(ScreenName(screen))) << "the screen's name";
        int named = 0;
        for (wxWindow* c : screen->GetChildren()) {
            if (wxDynamicCast(c, wxStaticText) || wxDynamicCast(c, wxButton) || wxDynamicCast(c, wxCheckBox)) {
                EXPECT_TRUE(InPseudo(c->GetLabel())) << "a label";
            }
            if (!wxDynamicCast(c, wxStaticText) && !wxDynamicCast(c, wxButton)) {
                EXPECT_TRUE(InPseudo(FocusName(c))) << "a control's name";
                ++named;
            }
        }
        EXPECT_GT(named, 0);
    }

    InPseudoLanguage language;  // before the frame, which SetUp makes
};

}  // namespace

TEST_F(InTheUsersLanguage, TheMenuAndTheSettingsScreenAndTheMenuGoesByWhatItShows) {
    EXPECT_TRUE(InPseudo(frame->GetName()));
    expect_translated(frame->panel);
    ASSERT_EQ(7, frame->menu->row_count());
    for (long i = 0; i < 7; ++i) EXPECT_TRUE(InPseudo(frame->menu->row_text(i))) << "row " << i;

    choose(5);
    ASSERT_NE(nullptr, frame->cb6) << "the settings entry, as shown, opens no settings";
    expect_translated(frame->panel2);
    EXPECT_EQ(frame->menu->row_text(5).utf8_string(), ScreenName(frame->panel2));
    frame->endsettings();
    EXPECT_TRUE(back_on_menu());
}

TEST_F(InTheUsersLanguage, AWaitThenItsResultsWithTheirMessages) {
    g.summary.store(appstate::Lines{"12"});
    g.share.store("12");
    g.userkey = "34";
    frame->entry = frame->menu->row_text(1);
    frame->waitforinfo();
    ASSERT_NE(nullptr, frame->progress);
    expect_translated(frame->panel2);

    // A worker's failure ends the wait with its line, from the worker's thread.
    std::thread([] { tesscore::publish_unexpected_failure(); }).join();
    ASSERT_TRUE(wait_over());
    ASSERT_NE(nullptr, frame->info);
    ASSERT_EQ(1, frame->info->row_count());
    EXPECT_TRUE(InPseudo(frame->info->row_text(0)));
    expect_translated(frame->panel2);
    const std::string name = ScreenName(frame->panel2);
    EXPECT_NE(std::string::npos, name.find(frame->entry.utf8_string())) << name;

    // Copied or not (a display without a clipboard), the box says so in the language.
    wxTEST_DIALOG(frame->copyitem(), ExpectTranslatedMessage());
    wxTEST_DIALOG(frame->copysummary(), ExpectTranslatedMessage());
    frame->endsettings();
    EXPECT_TRUE(back_on_menu());
}

TEST_F(InTheUsersLanguage, PromptsAndMessageBoxes) {
    // An empty answer to the ping's question; the box's text is the tools' own.
    wxTEST_DIALOG(choose(2), ExpectTranslatedPrompt(),
                  ExpectTranslatedMessage(wxID_OK, ExpectTranslatedMessage::elsewhere));
    EXPECT_TRUE(back_on_menu());

    const std::string appkey = g.appkey;
    g.appkey.clear();
    wxTEST_DIALOG(frame->twitter(), ExpectTranslatedMessage());
    g.appkey = appkey;
}
