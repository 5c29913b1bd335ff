/*
 * Drives the Twitter authorisation and the sharing of a result through the window's own buttons,
 * against a local fake of the service. The fixture points the shared state g at the fake, its
 * certificate and its consumer credentials, and records each address meant for the browser. A test
 * clicks a button, answers the dialogs in the order they are expected, and lets the wait end. It
 * then compares the tokens and text held in g with what the fake received.
 */
#include "frame_test.h"

#include <fakes.h>
#include <settingsfile.h>
#include <utf8.h>
#include <xfake.h>

#include <filesystem>

namespace {

const char* const pin_prompt = "Please enter the PIN from the twitter page we just opened in your browser.";
// Three different failures below, the answers 403, 429 and 401, have to end in this one text.
const char* const share_error = "An error occurred while trying to share. Please make sure you are authorised in settings.";

class Twitter : public FrameTest {
protected:
    // The services, the consumer credentials and the browser hook are set before the base class's
    // SetUp runs, so whatever that builds from them already sees the fake.
    void SetUp() override {
        saved = g.services;
        g.services.ca_bundle = fakes::test_ca().ca_cert;
        g.services.twitter_api = x.base_url();
        g.appkey = fakes::XFake::consumer_key;
        g.apptoken = fakes::XFake::consumer_secret;
        // The address is only recorded and no browser starts; true tells the caller that the page
        // was opened.
        hooks.open_in_browser = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        FrameTest::SetUp();
    }
    // Reverse order of SetUp: the base class takes its part down first, while the fake's addresses
    // still stand, and only then are the old services put back.
    void TearDown() override {
        FrameTest::TearDown();
        g.services = saved;
        g.appkey.clear();
        g.apptoken.clear();
    }
    // Brings up the result screen without running a measurement: the text to be shared is put in
    // place first, then one line of results is shown.
    void results_with_share(const std::string& text) {
        g.share.store(text);
        frame->panel->Hide();
        frame->show_data({"Attempt 1: 3.5 MS"});
    }

    fakes::XFake x;
    appstate::Services saved;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(Twitter, ThePinFlowStoresTheTokensButWritesNoFile) {
    frame->settings();
    wxButton* authorise = button("Authorise to twitter.");
    // The focus is set by hand and waited for, because the check after the dialogs is that it
    // comes back to this very button.
    authorise->SetFocus();
    ASSERT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == authorise; }));
    // The wait belongs inside the macro: the dialogs come up while it runs, and only dialogs
    // raised by this first argument are answered. They must come in the order listed.
    wxTEST_DIALOG(click("Authorise to twitter."); EXPECT_TRUE(wait_over()), ExpectTextEntry(fakes::XFake::pin),
                  ExpectMessage("Success!", "Hi, xapi. You have successfully authorised yourself to twitter!", wxID_OK));
    // Two waits with the PIN prompt between them: the focus comes back to the
    // button that started it all, not to the screen's first control or a wait.
    EXPECT_TRUE(RunLoopUntil([&] { return wxWindow::FindFocus() == authorise; }))
        << "the focus is on " << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : wxString("nothing"));
    EXPECT_EQ(appstate::Value(fakes::XFake::access_token), g.userkey);
    EXPECT_EQ(appstate::Value(fakes::XFake::access_secret), g.usertoken);
    EXPECT_EQ(std::vector<std::string>{x.base_url() + "/oauth/authorize?oauth_token=" + fakes::XFake::request_token},
              opened);
    EXPECT_NE(nullptr, g.twitter_client);
    // The tokens are in memory only: neither the installed nor the portable settings file may
    // exist after authorising alone.
    EXPECT_FALSE(std::filesystem::exists(utf8::to_path(settingsfile::installed_path(appstate::home_folder()))));
    EXPECT_FALSE(std::filesystem::exists(utf8::to_path(settingsfile::portable_path)));
    EXPECT_NE(nullptr, frame->cb6);  // still on the settings screen
    EXPECT_EQ(0, x.bad_signatures());
}

// Tokens already held bring one more message but do not shorten the flow: the PIN is still asked
// for and the new token replaces the old one.
TEST_F(Twitter, AnAuthorisedUserIsWarnedAndTheFlowRunsInFull) {
    g.userkey = "old-token";
    g.usertoken = "old-secret";
    frame->settings();
    wxTEST_DIALOG(click("Authorise to twitter."); EXPECT_TRUE(wait_over()),
                  ExpectMessage("Warning.", "Yo've already authenticated to twitter, but we'll continue, just in case something broke.", wxID_OK),
                  ExpectTextEntry(fakes::XFake::pin),
                  ExpectMessage("Success!", "Hi, xapi. You have successfully authorised yourself to twitter!", wxID_OK));
    EXPECT_EQ(appstate::Value(fakes::XFake::access_token), g.userkey);
}

TEST_F(Twitter, AnEmptyOrRefusedPinKeepsTheOldTokens) {
    g.userkey = "old-token";
    g.usertoken = "old-secret";
    const char* const warning = "Yo've already authenticated to twitter, but we'll continue, just in case something broke.";
    frame->settings();
    wxTEST_DIALOG(click("Authorise to twitter."); EXPECT_TRUE(wait_over()), ExpectMessage("Warning.", warning, wxID_OK),
                  ExpectTextEntry("", wxID_CANCEL), ExpectMessage("Warning.", "No PIN entered. Aborting.", wxID_OK));
    // The second round enters a PIN other than the fake's. Any message box with an OK button will
    // do for the refusal, as its words are not compared.
    wxTEST_DIALOG(click("Authorise to twitter."); EXPECT_TRUE(wait_over()), ExpectMessage("Warning.", warning, wxID_OK),
                  ExpectTextEntry("0000000"), wxExpectModal<wxMessageDialog>(wxOK).Describe("the refusal"));
    EXPECT_EQ(appstate::Value("old-token"), g.userkey);
    EXPECT_EQ(appstate::Value("old-secret"), g.usertoken);
}

TEST_F(Twitter, WithoutConsumerCredentialsItSaysSo) {
    // One empty half of the consumer pair is enough: the secret is still set, yet neither the
    // browser nor the server may be reached.
    g.appkey.clear();
    frame->settings();
    wxTEST_DIALOG(click("Authorise to twitter."); EXPECT_TRUE(wait_over()),
                  ExpectMessage("Error.",
                                "This copy of Tessivo has no Twitter consumer key and secret configured, so it cannot "
                                "authorise with twitter.",
                                wxID_OK));
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(0u, x.request_count());
}

TEST_F(Twitter, ShareSucceedsOnceAndThenReportsEachFailureInOneMessage) {
    g.userkey = fakes::XFake::access_token;
    g.usertoken = fakes::XFake::access_secret;
    const std::string text = "I just pinged example.org using the Tessivo by Corvalen. My Average was 3.5 MS. "
                             "Download at http://maker.example/corvalensoftware.php #Corvalen";
    results_with_share(text);
    wxTEST_DIALOG(click("Share."); EXPECT_TRUE(wait_over()), ExpectMessage("Yay!", "Successfully shared to twitter!", wxID_OK));
    EXPECT_EQ(std::vector<std::string>{text}, x.posts());

    wxTEST_DIALOG(click("Share."); EXPECT_TRUE(wait_over()), ExpectMessage("Error.", share_error, wxID_OK));  // 403: duplicate content
    // A status set here is what the fake answers with; the 0 further down lets it judge the
    // request itself again, so the 401 comes from the wrong secret.
    x.post_status = 429;
    wxTEST_DIALOG(click("Share."); EXPECT_TRUE(wait_over()), ExpectMessage("Error.", share_error, wxID_OK));
    x.post_status = 0;
    g.usertoken = "a-secret-x-does-not-know";  // 401
    wxTEST_DIALOG(click("Share."); EXPECT_TRUE(wait_over()), ExpectMessage("Error.", share_error, wxID_OK));
    // Four clicks, one post: the three failures added nothing, and the text is still stored for
    // another try.
    EXPECT_EQ(1u, x.posts().size());
    EXPECT_NE(nullptr, button("Share."));  // the screen stays for another try
    EXPECT_EQ(appstate::Value(text), g.share.load());
}

namespace {

// Answers a message box whose text begins as given (the rest names the cause).
class ExpectMessageStarting : public wxExpectModalBase<wxMessageDialog, ExpectMessageStarting> {
public:
    ExpectMessageStarting(const wxString& caption, const wxString& start) : m_caption(caption), m_start(start) {}

protected:
    // Called in place of showing the dialog; the value returned is what the caller gets from
    // ShowModal. A wrong text is noted as a failure but still answered, so the run goes on.
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(m_caption, dlg->GetCaption());
        EXPECT_TRUE(dlg->GetMessage().StartsWith(m_start)) << dlg->GetMessage().utf8_string();
        return wxID_OK;
    }
    wxString GetDefaultDescription() const override { return "message box starting \"" + m_start + "\""; }

private:
    wxString m_caption, m_start;
};

}  // namespace

TEST_F(Twitter, AnAuthorisationWhoseReplyNeverEndsEndsInTheErrorMessage) {
    // Both replies keep sending bytes, so a limit on silence would not end them; the limit on the
    // whole time does, after 2 seconds.
    frame->limits[tools::Service::twitter].total_seconds = 2;
    frame->settings();
    for (auto mode : {fakes::BodyFake::Mode::Trickle, fakes::BodyFake::Mode::Endless}) {
        fakes::BodyFake fake(mode);
        // Set after the window was made, and anew for each fake: the address has to be read when
        // the button is clicked.
        g.services.twitter_api = fake.base_url();
        wxTEST_DIALOG(click("Authorise to twitter."); EXPECT_TRUE(wait_over()),
                      ExpectMessageStarting("Error.", "The authorisation with twitter failed: "));
        EXPECT_EQ(1u, fake.request_count());
        EXPECT_TRUE(g.userkey == 0);
        EXPECT_TRUE(opened.empty());
    }
}
