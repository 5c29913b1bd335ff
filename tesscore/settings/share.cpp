// Twitter: the PIN authorisation (settings screen) and sharing a result.
#include "../mywin.h"
#include "../ui/inform.h"
#include "../ui/shown.h"

#include <appstate.h>
#include <context.h>
#include <spdlog/spdlog.h>
#include <twitter.h>

#include <wx/translation.h>

using ui::inform;

namespace {

// The program's own key pair is in every set. The token pair is empty when asking for a temporary
// token, the temporary pair when exchanging the PIN, and the user's pair when posting.
twitter::Credentials credentials(const std::string& token = {}, const std::string& secret = {}) {
    return {g.appkey, g.apptoken, token, secret};
}

// A key of X's reply; empty when X left it out.
std::string field(const twitter::Result& reply, const char* key) {
    // Looked up with find because the reply is const and a missing key must not throw.
    const auto it = reply.find(key);
    return it == reply.end() ? std::string() : it->second;
}

// What a failed call to X shows, once back on the window's thread.
std::function<void()> twitter_failed(const twitter::Error& e) {
    spdlog::warn("Twitter authorisation failed (status {}): {}", e.status(), e.what());
    return [what = std::string(e.what())] {
        // TRANSLATORS: %s is X's own reason, in its words.
        inform(wxString::Format(_("The authorisation with twitter failed: %s"), ui::Shown(what)), _("Error."));
    };
}

}  // namespace

namespace {

// The second half of the authorisation, back on the window's thread with the temporary token.
void twitter_pin(Mywin& win, const twitter::Result& temp, const http::Options& options) {
    if (!win.hooks.open_in_browser(field(temp, "auth_url")))
        // TRANSLATORS: %s is the address of X's authorisation page.
        inform(wxString::Format(_("Your browser could not be opened. Please visit %s to get your PIN."),
                                ui::Shown(field(temp, "auth_url"))),
               _("Warning."));
    auto flow = std::make_shared<twitter::Client>(
        g.services.twitter_api, credentials(field(temp, "oauth_token"), field(temp, "oauth_token_secret")), options);
    const std::string pin =
        win.ask(_("Please enter the PIN from the twitter page we just opened in your browser.")).utf8_string();
    if (pin.empty()) {
        inform(_("No PIN entered. Aborting."), _("Warning."));
        return;
    }
    win.offthread([flow, pin]() -> std::function<void()> {
        try {
            auto access = flow->access_token(pin);
            return [access] {
                g.userkey = field(access, "oauth_token");
                g.usertoken = field(access, "oauth_token_secret");
                // TRANSLATORS: %s is the user's name on X.
                inform(wxString::Format(_("Hi, %s. You have successfully authorised yourself to twitter!"),
                                        ui::Shown(field(access, "screen_name"))),
                       _("Success!"));
            };
        } catch (const twitter::Error& e) {
            return twitter_failed(e);
        }
    });
}

}  // namespace

void Mywin::twitter() {
    if (g.appkey.empty() || g.apptoken.empty()) {
        inform(_("This copy of Tessivo has no Twitter consumer key and secret configured, so it cannot authorise "
                 "with twitter."),
               _("Error."));
        return;
    }
    if (!(g.userkey == 0))
        inform(_("Yo've already authenticated to twitter, but we'll continue, just in case something broke."),
               _("Warning."));
    const auto options = tools::http_options(context(), tools::Service::twitter);
    auto client = std::make_shared<twitter::Client>(g.services.twitter_api, credentials(), options);
    g.twitter_client = client;
    // Each call to X runs off the window's thread; the PIN prompt between them stays on it.
    offthread([this, client, options]() -> std::function<void()> {
        try {
            auto temp = client->request_token();
            return [this, temp, options] { twitter_pin(*this, temp, options); };
        } catch (const twitter::Error& e) {
            return twitter_failed(e);
        }
    });
}

void Mywin::cshare() {
    const appstate::Value share = g.share.load();
    // The post runs off the window's thread; only its outcome comes back to it.
    offthread([client = std::make_shared<twitter::Client>(
                   g.services.twitter_api,
                   credentials(g.userkey.is_text() ? g.userkey.text() : "",
                               g.usertoken.is_text() ? g.usertoken.text() : ""),
                   tools::http_options(context(), tools::Service::twitter)),
               text = share.is_text() ? text::printable(share.text()) : std::string()]() -> std::function<void()> {
        try {
            client->post(text);
            return [] { inform(_("Successfully shared to twitter!"), _("Yay!")); };
        } catch (const std::exception& e) {
            spdlog::warn("Sharing to twitter failed: {}", e.what());
            return [] {
                inform(_("An error occurred while trying to share. Please make sure you are authorised in settings."),
                       _("Error."));
            };
        }
    });
}
