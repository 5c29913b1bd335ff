// Twitter: the PIN authorisation (settings screen) and sharing a result.
#include "../mywin.h"
#include "../net.h"
#include "../tesscore.h"

#include <appstate.h>
#include <spdlog/spdlog.h>
#include <twitter.h>

#include <wx/msgdlg.h>
#include <wx/utils.h>

namespace tesscore {
std::function<bool(const std::string&)> open_in_browser = [](const std::string& url) {
    return wxLaunchDefaultBrowser(wxString::FromUTF8(url));
};
}

namespace {

void inform(const wxString& text, const wxString& caption) { wxMessageBox(text, caption, wxOK | wxICON_INFORMATION); }

twitter::Credentials credentials(const std::string& token = {}, const std::string& secret = {}) {
    return {g.appkey, g.apptoken, token, secret};
}

}  // namespace

void Mywin::twitter() {
    if (g.appkey.empty() || g.apptoken.empty()) {
        inform("This copy of Tessivo has no Twitter consumer key and secret configured, so it cannot authorise "
               "with twitter.",
               "Error.");
        return;
    }
    if (!(g.userkey == 0))
        inform("Yo've already authenticated to twitter, but we'll continue, just in case something broke.",
               "Warning.");
    try {
        auto client = std::make_shared<twitter::Client>(g.services.twitter_api, credentials(),
                                                        tesscore::http_options(tesscore::Service::twitter));
        g.twitter_client = client;
        auto temp = client->request_token();
        if (!tesscore::open_in_browser(temp["auth_url"]))
            inform(wxString::FromUTF8("Your browser could not be opened. Please visit " + temp["auth_url"] +
                                      " to get your PIN."),
                   "Warning.");
        twitter::Client flow(g.services.twitter_api, credentials(temp["oauth_token"], temp["oauth_token_secret"]),
                             tesscore::http_options(tesscore::Service::twitter));
        const std::string pin = ask("Please enter the PIN from the twitter page we just opened in your browser.")
                                    .utf8_string();
        if (pin.empty()) {
            inform("No PIN entered. Aborting.", "Warning.");
            return;
        }
        auto access = flow.access_token(pin);
        g.userkey = access["oauth_token"];
        g.usertoken = access["oauth_token_secret"];
        inform(wxString::FromUTF8("Hi, " + access["screen_name"] + ". You have successfully authorised yourself to twitter!"),
               "Success!");
    } catch (const twitter::Error& e) {
        spdlog::warn("Twitter authorisation failed (status {}): {}", e.status(), e.what());
        inform(wxString::FromUTF8(std::string("The authorisation with twitter failed: ") + e.what()), "Error.");
    }
}

void Mywin::cshare() {
    try {
        const appstate::Value share = g.share.load();
        twitter::Client client(g.services.twitter_api,
                               credentials(g.userkey.is_text() ? g.userkey.text() : "",
                                           g.usertoken.is_text() ? g.usertoken.text() : ""),
                               tesscore::http_options(tesscore::Service::twitter));
        client.post(share.is_text() ? share.text() : "");
        inform("Successfully shared to twitter!", "Yay!");
    } catch (const std::exception& e) {
        spdlog::warn("Sharing to twitter failed: {}", e.what());
        inform("An error occurred while trying to share. Please make sure you are authorised in settings.", "Error.");
    }
}
