#pragma once
// The platform's variant conversions of text that the system relies on.

#include "platform/Exceptions.h"

#include <QString>

// EVariantError and EVariantTypeCastError are declared with the other platform errors.

// A text as a Boolean the way a variant converts it: "true" or "false" in any
// letter case, else a number, true when it is not 0. Any other text (the empty
// one too) raises EVariantTypeCastError.
bool VarTextToBool(const QString& text);
