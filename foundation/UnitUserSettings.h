#pragma once
// The system's settings that stand in for built-in values (web service,
// screens, fonts): the environment variable when it is set (tests and demo
// runs), else the string value under the user's registry key.

#include <QString>
#include <optional>

// Nothing when neither gives a value; a registry that cannot be read gives none.
std::optional<QString> ReadUserSetting(const QString& AKey, const char* AEnvironment, const char* AValueName);
