/*
 * Looks a setting up in the environment first and in the user's registry second. A variable that
 * is set but empty still counts and hides the registry value.
 */
#include "foundation/UnitUserSettings.h"

#include "platform/Registry.h"

std::optional<QString> ReadUserSetting(const QString& AKey, const char* AEnvironment, const char* AValueName) {
    if (qEnvironmentVariableIsSet(AEnvironment))
        return qEnvironmentVariable(AEnvironment);
    try {
        TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
        // A value of another type than string is passed over and reads as no setting.
        if (registry.OpenKeyReadOnly(AKey) && registry.GetDataType(AValueName) == TRegDataType::rdString)
            return registry.ReadString(AValueName);
    } catch (const std::exception&) {
        // A damaged hive reads as no setting.
    }
    return std::nullopt;
}
