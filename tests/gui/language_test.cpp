// The window's own texts in the user's language: its screens, their controls,
// what a screen reader is told of them, its prompts and its message boxes.
#include "atk_util.h"
#include "fake_services.h"
#include "frame_test.h"
#include "pseudo.h"

#include <appstate.h>
#include <fakes.h>
#include <pseudotext.h>
#include <speedfake.h>
#include <workers.h>
#include <xfake.h>

#include <nlohmann/json.hpp>

#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// A text a person could see or hear, and where it was.
struct Seen {
    std::string where, text;
};
using Record = std::vector<Seen>;

std::set<std::string> words_of(const std::string& text) {
    static const std::regex word("[A-Za-z]{3,}");
    std::set<std::string> out;
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
        std::string w = it->str();
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.insert(w);
    }
    return out;
}

// The English words of the program's texts, less those the fakes' data carries.
std::set<std::string> english_words(const std::set<std::string>& data) {
    std::set<std::string> out;
    for (const std::string& id : pseudo::template_messages(TESSIVO_POT))
        for (const std::string& w : words_of(id))
            if (!data.count(w)) out.insert(w);
    return out;
}

// The part of a shown text outside its translations' brackets: data, or
// English that was never looked up.
std::string outside_translations(std::string text) {
    static const std::regex bracketed(R"(\[[^\[\]]*\])");
    for (std::string before; before != text;) {
        before = text;
        text = std::regex_replace(text, bracketed, " ");
    }
    return text;
}

// The English words left in a shown text.
std::set<std::string> english_in(const std::string& text, const std::set<std::string>& english) {
    std::set<std::string> out;
    for (const std::string& w : words_of(outside_translations(text)))
        if (english.count(w)) out.insert(w);
    return out;
}

// Every static text, button and check box under win has room for its text
// and lies within its parent's client area.
void expect_nothing_cut_off(wxWindow* win, const std::string& where) {
    for (wxWindow* c : win->GetChildren()) {
        expect_nothing_cut_off(c, where);
        if (!c->IsShown() || !(wxDynamicCast(c, wxStaticText) || wxDynamicCast(c, wxButton) || wxDynamicCast(c, wxCheckBox)))
            continue;
        const std::string what = where + ": \"" + c->GetLabel().utf8_string() + "\"";
        const wxSize size = c->GetSize(), best = c->GetBestSize();
        EXPECT_TRUE(size.x >= best.x && size.y >= best.y)
            << what << " is " << size.x << "x" << size.y << ", needs " << best.x << "x" << best.y;
        const wxRect r = c->GetRect();
        const wxSize room = c->GetParent()->GetClientSize();
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.GetRight() < room.x && r.GetBottom() < room.y)
            << what << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height << " in " << room.x << "x"
            << room.y;
    }
}

// What a message box says, recorded, then answered with button.
class RecordMessage : public wxExpectModalBase<wxMessageDialog, RecordMessage> {
public:
    RecordMessage(Record* record, std::string where, int button = wxID_OK)
        : m_record(record), m_where(std::move(where)), m_button(button) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        for (const wxString& t : {dlg->GetCaption(), dlg->GetMessage(), dlg->GetExtendedMessage()})
            if (!t.empty()) m_record->push_back({m_where + " (a message box)", t.utf8_string()});
        return m_button;
    }
    wxString GetDefaultDescription() const override { return "a message box at " + m_where; }

private:
    Record* m_record;
    std::string m_where;
    int m_button;
};

// What a prompt asks, recorded and checked for room, then answered with typed.
class RecordPrompt : public wxExpectModalBase<wxTextEntryDialog, RecordPrompt> {
public:
    RecordPrompt(Record* record, std::string where, wxString typed, int button = wxID_OK)
        : m_record(record), m_where(std::move(where)), m_typed(std::move(typed)), m_button(button) {}

protected:
    int OnInvoked(wxTextEntryDialog* dlg) const override {
        const std::string where = m_where + " (its prompt)";
        m_record->push_back({where, dlg->GetTitle().utf8_string()});
        m_record->push_back({where, dlg->GetName().utf8_string()});
        for (wxWindow* c : dlg->GetChildren())
            if (auto* t = wxDynamicCast(c, wxStaticText)) m_record->push_back({where, t->GetLabel().utf8_string()});
        // OK and Cancel are wx's stock buttons, in wx's own catalogue's language.
        expect_nothing_cut_off(dlg, where);
        if (wxTextCtrl* field = FindTextField(dlg)) field->SetValue(m_typed);
        if (m_button == wxID_OK && !dlg->TransferDataFromWindow()) return wxID_CANCEL;
        return m_button;
    }
    wxString GetDefaultDescription() const override { return "a prompt at " + m_where; }

private:
    Record* m_record;
    std::string m_where;
    wxString m_typed;
    int m_button;
};

// The window against a fake of every service it asks.
class AWalkInTheUsersLanguage : public InTheUsersLanguage {
protected:
    void SetUp() override {
        use_fakes(geo, echo1, echo2);
        g.services.speedtest = speed.base_url();
        g.services.twitter_api = x.base_url();
        use_port43_whois(bootstrap, iana);
        g.appkey = fakes::XFake::consumer_key;
        g.apptoken = fakes::XFake::consumer_secret;
        hooks.open_in_browser = [](const std::string&) { return true; };
        InTheUsersLanguage::SetUp();
    }
    void TearDown() override {
        InTheUsersLanguage::TearDown();
        g.appkey.clear();
        g.apptoken.clear();
    }

    // The words of what the fakes answer and of this computer's name: data the
    // window may show as it came.
    std::set<std::string> data_words() const {
        std::string data = fakes::XFake::screen_name;
        data += ' ' + wxGetHostName().utf8_string() + ' ' + wxGetFullHostName().utf8_string();
        const nlohmann::json located = nlohmann::json::parse(fakes::GeoFake::success_json(""));
        for (const auto& value : located)
            if (value.is_string()) data += ' ' + value.get<std::string>();
        static const std::regex attribute(R"re(="([^"]*)")re");
        for (std::sregex_iterator it(speed.config_xml.begin(), speed.config_xml.end(), attribute), end; it != end; ++it)
            data += ' ' + (*it)[1].str();
        for (const std::string& s : {server.name, server.country, server.sponsor}) data += ' ' + s;
        // The record's values: its lines under a heading, the part after a label.
        std::istringstream record(whois);
        for (std::string line; std::getline(record, line) && line.rfind("--", 0) != 0;) {
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
            if (line.empty() || line.back() == ':') continue;
            const size_t label = line.find(": ");
            data += ' ' + (label == std::string::npos ? line : line.substr(label + 2));
        }
        return words_of(data);
    }

    // Everything the screen shows or names, recorded; and nothing of it cut off.
    void visit(const std::string& where, wxWindow* screen) {
        ASSERT_NE(nullptr, screen) << where;
        Settle(200);
        seen.push_back({where, frame->GetName().utf8_string()});
        seen.push_back({where + " (its name)", ScreenName(screen)});
        for (wxWindow* c : screen->GetChildren()) {
            if (wxDynamicCast(c, wxStaticText) || wxDynamicCast(c, wxButton) || wxDynamicCast(c, wxCheckBox))
                seen.push_back({where, c->GetLabel().utf8_string()});
            else
                seen.push_back({where + " (a control's name)", FocusName(c)});
            if (auto* t = wxDynamicCast(c, wxTextCtrl)) seen.push_back({where + " (a box)", t->GetValue().utf8_string()});
            if (auto* list = dynamic_cast<ui::ReportList*>(c)) {
#ifdef __WXGTK__
                seen.push_back({where + " (a heading)", list->GetColumn(0)->GetTitle().utf8_string()});
                for (const std::string& cell : AtkCells(FocusAccessible(list)))
                    seen.push_back({where + " (a row, as read)", cell});
#else
                wxListItem heading;
                heading.SetMask(wxLIST_MASK_TEXT);
                list->GetColumn(0, heading);
                seen.push_back({where + " (a heading)", heading.GetText().utf8_string()});
#endif
                for (long i = 0; i < list->row_count(); ++i)
                    seen.push_back({where + " (a row)", list->row_text(i).utf8_string()});
            }
        }
        expect_nothing_cut_off(screen, where);
        ++visited;
    }
    // A tool from the menu: its wait, then its results, then back.
    void run(long row, const std::string& tool) {
        choose(row);
        if (frame->progress) visit(tool + "'s wait", frame->panel2);
        ASSERT_TRUE(RunLoopUntil([&] { return frame->info != nullptr; }, 15000)) << tool;
        visit(tool + "'s results", frame->panel2);
    }
    void back() {
        frame->endsettings();
        EXPECT_TRUE(back_on_menu());
    }

    Record seen;
    int visited = 0;
    ServicesKept kept;
    fakes::GeoFake geo;
    fakes::EchoFake echo1{"203.0.113.7"};
    fakes::EchoFake echo2{"2001:db8::7"};
    fakes::SpeedtestFake::TestServer server = fakes::SpeedtestFake::vienna();
    fakes::SpeedtestFake speed{{server}};
    fakes::TcpAcceptor pinged;
    fakes::XFake x;
    fakes::HttpFake bootstrap{&fakes::test_ca()};
    std::string whois = [] {
        std::ifstream in(TESSIVO_FIXTURES "/whois/whois.nic.uk/uk_status_registered.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    fakes::WhoisFake registry{[this](const std::string&) { return whois; }};
    fakes::WhoisFake iana{[this](const std::string&) { return "refer:        " + registry.address() + "\n"; }};
};

}  // namespace

TEST_F(AWalkInTheUsersLanguage, EveryScreenAndBoxHasNoEnglishLeftAndNothingCutOff) {
    const std::set<std::string> english = english_words(data_words());
    // The check can fail: a text of the program's own, shown as written, is caught.
    const std::vector<std::string> ids = pseudo::template_messages(TESSIVO_POT);
    const auto unmarked = std::find_if(ids.begin(), ids.end(), [&](const std::string& id) {
        return !id.empty() && !english_in(id, english).empty();
    });
    ASSERT_NE(ids.end(), unmarked);
    EXPECT_TRUE(english_in(wxGetTranslation(wxString::FromUTF8(*unmarked)).utf8_string(), english).empty()) << *unmarked;

    visit("the main menu", frame->panel);
    run(0, "the IP report");
    back();
    run(1, "the speed test");
    ASSERT_NE(nullptr, frame->t1) << "the speed test has no summary";
    wxTEST_DIALOG(frame->copyitem(), RecordMessage(&seen, "Copy"));
    wxTEST_DIALOG(frame->copysummary(), RecordMessage(&seen, "Copy Summary"));
    back();
    const wxString target = "127.0.0.1:" + std::to_string(pinged.port());
    wxTEST_DIALOG(run(2, "the ping"), RecordPrompt(&seen, "the ping", target));
    back();
    wxTEST_DIALOG(choose(2), RecordPrompt(&seen, "a ping of nothing", ""),
                  RecordMessage(&seen, "a ping of nothing"));
    EXPECT_TRUE(back_on_menu());
    wxTEST_DIALOG(run(3, "the geo lookup"), RecordPrompt(&seen, "the geo lookup", "", wxID_CANCEL));
    back();
    wxTEST_DIALOG(run(4, "the WHOIS lookup"), RecordPrompt(&seen, "the WHOIS lookup", "google.zz"));
    back();
    g.services.geo = "http://127.0.0.1:" + std::to_string(fakes::refused_port());
    wxTEST_DIALOG(choose(3); EXPECT_TRUE(wait_over()), RecordPrompt(&seen, "a failing geo lookup", "8.8.8.8"),
                  RecordMessage(&seen, "a failing geo lookup"));
    EXPECT_TRUE(back_on_menu());

    choose(5);
    visit("the settings", frame->panel2);
    wxTEST_DIALOG(frame->twitter(); EXPECT_TRUE(wait_over()),
                  RecordPrompt(&seen, "the Twitter PIN", fakes::XFake::pin), RecordMessage(&seen, "the Twitter PIN"));
    EXPECT_EQ(appstate::Value(fakes::XFake::access_token), g.userkey) << "the PIN was not taken";
    visit("the settings, authorised", frame->panel2);
    back();

    EXPECT_GE(visited, 12);
    for (const Seen& s : seen) {
        const std::set<std::string> left = english_in(s.text, english);
        EXPECT_TRUE(left.empty()) << s.where << ": \"" << s.text << "\" has "
                                  << ::testing::PrintToString(std::vector<std::string>(left.begin(), left.end()));
    }
}
