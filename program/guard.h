#pragma once

#include <functional>

namespace faultpost { class faultlog; }

namespace launcher {

// The apology shown when a failure escapes start-up.
extern const char* const apology;

// Runs body (loading the state and running the application). A failure that
// escapes it is logged at ERROR as "Error" with its details, the user is asked
// whether to send the report, and on Yes the reporter posts it. Returns the
// process's exit status: 0 after a normal close, 1 after a failed start.
int guarded(faultpost::faultlog& reporter, const std::function<void()>& body);

}  // namespace launcher
