#pragma once

// Within the settings file: the user's tokens, sealed for saving and opened at
// loading (settingstokens.cpp).

#include <appstate.h>

#include <optional>
#include <string>
#include <vector>

namespace settingsfile::tokens {

// Forgets what an earlier load could not open.
void forget();

// Sets userkey and usertoken from elements 1 and 2 of a loaded list (those it
// has); true when sealed tokens could not be opened, which leaves both empty.
bool restore(const std::vector<appstate::Value>& list);

// What is saved for token slot i (0: userkey, 1: usertoken): sealed, or the
// stored text as loaded while this run could not open it.
appstate::Value stored_form(const appstate::Value& v, int i);

// After a load whose tokens could not be opened: when their key file is
// damaged, sets it aside and returns what the user is to be told.
std::optional<std::string> check_key(bool locked);

}  // namespace settingsfile::tokens
