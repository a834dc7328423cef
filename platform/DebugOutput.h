#pragma once
// The system's debug output: texts for a developer's debugger, not for the log.
// Here they go to the debug level of the logging category "tarvisol.debug",
// which is off unless QT_LOGGING_RULES turns it on
// ("tarvisol.debug.debug=true"); tests catch them with a handler.

#include <QString>
#include <functional>

void OutputDebugString(const QString& text);

// Where the texts go instead of the debug channel; an empty handler restores it.
using TDebugOutputHandler = std::function<void(const QString&)>;
void SetDebugOutputHandler(TDebugOutputHandler handler);
