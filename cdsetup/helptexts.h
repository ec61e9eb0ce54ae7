// The help panel's texts, by help id.
//
// Owns the untranslated text of every help id; callers pass the result
// through tr() before showing it.
#pragma once

#include "wizardtypes.h"

// The text for id, or "INVALID????" when id has no text of its own.
const char *helpText(HelpTxtID id);
