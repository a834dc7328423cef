#pragma once
// The run's log opened in a temporary folder for one test, and its error
// entries read back.

#include "ScopedLog.h"

namespace padlinktest {

using ScopedLog = testsupport::ScopedLog;

} // namespace padlinktest
