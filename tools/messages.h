#pragma once

// The messages a failed check ends with, in the window's boxes and on the
// command line's standard error alike. As written here they are the texts to
// look up in the user's language (i18n::tr, or wx's own lookup in the window).

// Marks them for the template without platform/i18n/tr.h, which only .cpp files
// include; the same definition as tr.h's, and wx's is alike.
#ifndef N_
#define N_(text) text
#endif

namespace messages {

// A lookup that got no usable answer: no connection, a time limit, a reply that is not the service's.
inline constexpr const char* unable_to_query = N_("Unable to query. Please check your internet connection, and try again.");
// A lookup the service answered, but with nothing for the query.
inline constexpr const char* nothing_found =
    N_("An error occurred while getting the info about the entered ip or domain. Please check your typing, and try "
       "again later.");
inline constexpr const char* invalid_host = N_("Invalid Ip or domain name!");
inline constexpr const char* speed_test_failed =
    N_("An error occurred. Please check you are connected to the internet, and try again.");

}  // namespace messages
