// Marks the program's texts for translation outside the window: _("...") is the
// text in the user's language, N_("...") marks a text in a static table that is
// translated where it is used, with _(). For .cpp files only: the window's code
// has wx's own _(), which a header of its would meet.
#pragma once

#include "i18n.h"

#ifdef _
#error "_() is defined already (wx's?): include tr.h only from a .cpp file outside the window's code"
#endif

#define _(text) ::i18n::tr(text)
#define N_(text) text
