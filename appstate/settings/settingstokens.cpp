// The policy for the user's tokens in the settings file: sealed when saved,
// opened when loaded, and kept as they were when this run cannot open them.
#include "settingstokens.h"

#include "settingsfile.h"

#include <folders.h>
#include <spdlog/spdlog.h>
#include <tr.h>

#include <algorithm>
#include <optional>

namespace settingsfile {

bool secret_service_allowed = true;

secrets::Options token_protection() {
    secrets::Options o;
    o.use_secret_service = secret_service_allowed;
    o.key_file = os::token_key_file(appstate::home_folder());
    return o;
}

namespace tokens {

namespace {

// A token pair stored in sealed form that this run cannot open (no Secret
// Service and no key file this time): the slots hold no tokens, and the stored
// texts are written back as they are while the slots still hold what loading
// put there, so that a later run with the key opens them again.
struct Unopened {
    std::optional<appstate::Value> stored[2];
    appstate::Value shown[2];
};
Unopened unopened;

appstate::Value protected_form(const appstate::Value& v) {
    if (!v.is_text()) return v;
    return secrets::protect(v.text(), token_protection());
}

}  // namespace

void forget() { unopened = {}; }

appstate::Value stored_form(const appstate::Value& v, int i) {
    if (unopened.stored[i] && v == unopened.shown[i]) return *unopened.stored[i];
    return protected_form(v);
}

// Texts in sealed form are opened; any other value is taken as it is.
bool restore(const std::vector<appstate::Value>& list) {
    appstate::Value* slots[] = {&g.userkey, &g.usertoken};
    const size_t n = std::min<size_t>(list.size(), 3);
    std::vector<appstate::Value> clear;
    bool locked = false;
    for (size_t i = 1; i < n; ++i) {
        const appstate::Value& v = list[i];
        std::optional<std::string> opened;
        if (v.is_text() && secrets::sealed_form(v.text())) {
            opened = secrets::unprotect(v.text(), token_protection());
            locked = locked || !opened;
        }
        clear.push_back(opened ? appstate::Value(*opened) : v);
    }
    if (n > 1) unopened = {};  // a list without tokens leaves those of the file before
    for (size_t i = 0; i + 1 < n; ++i) {
        if (locked) {
            // Half a pair, or sealed text, cannot sign anything: no tokens this run.
            unopened.stored[i] = list[i + 1];
            *slots[i] = appstate::Value();
            unopened.shown[i] = *slots[i];
        } else {
            *slots[i] = clear[i];
        }
    }
    return locked;
}

// Sealed tokens whose key file is damaged can never be opened: the key goes
// aside for a new one, the tokens are dropped, and the user is told.
std::optional<std::string> check_key(bool locked) {
    const secrets::Options o = token_protection();
    if (!locked || !secrets::key_file_unusable(o)) return std::nullopt;
    std::string text = i18n::format(_("The stored Twitter authorisation could not be opened, because its key file %s "
                                      "is damaged. Please authorise Twitter again in Program Settings."),
                                    {o.key_file});
    try {
        const std::string kept = secrets::set_key_file_aside(o);
        spdlog::error("The token key file {} could not be used; it is kept as {}", o.key_file, kept);
        text += i18n::format(_(" The damaged file was kept as %s."), {kept});
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
    }
    unopened = {};
    return text;
}

}  // namespace tokens

}  // namespace settingsfile
