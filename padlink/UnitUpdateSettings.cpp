/*
 * Reads the update settings: the updater key and the download hosts from an environment variable
 * or the current user's registry, the update mode from the machine's registry. Nothing is cached
 * here, so a change counts from the next call. Missing values, values of another type and registry
 * exceptions lead to an empty text or utNormal, not to an error.
 */
#include "padlink/UnitUpdateSettings.h"

#include "platform/Registry.h"

#include <QRegularExpression>

namespace UpdateSettings {

namespace {

const QString WebServiceKey = QStringLiteral("Software\\Morvi\\TarvisolConnect\\WebService");
const QString MachineKey = QStringLiteral("SOFTWARE\\Morvi\\TarvisolConnect");
const QString UpdateModeValue = QStringLiteral("UpdateMode");
const QString MessageMode = QStringLiteral("1");
const QString SkipMode = QStringLiteral("2");

struct TSetting {
    const char* Environment;
    const char* RegistryValue;
};

const TSetting ApiKeySetting{"TARVISOL_UPDATER_API_KEY", "UpdaterApiKey"};
const TSetting DownloadHostsSetting{"TARVISOL_DOWNLOAD_HOSTS", "DownloadHosts"};

QString Read(const TSetting& setting) {
    // A variable that is set wins even when it is empty, which allows a registry value to be
    // switched off for one process.
    if (qEnvironmentVariableIsSet(setting.Environment))
        return qEnvironmentVariable(setting.Environment);
    try {
        TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
        if (registry.OpenKeyReadOnly(WebServiceKey) &&
            registry.GetDataType(setting.RegistryValue) == TRegDataType::rdString)
            return registry.ReadString(setting.RegistryValue);
    } catch (const std::exception&) {
        // A damaged hive reads as no setting.
    }
    return {};
}

} // namespace

QString UpdaterApiKey() {
    return Read(ApiKeySetting).trimmed();
}

// Commas, semicolons and white space separate in any mixture: "a.example; b.example,c.example"
// gives three hosts. A blank setting gives an empty list.
QStringList DownloadHosts() {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return Read(DownloadHostsSetting).split(separators, Qt::SkipEmptyParts);
}

// The text must match exactly: "1" gives utMessage and "2" utSkip, while " 1" or any other text
// gives utNormal.
TUpdateType ReadUpdateMode() {
    try {
        TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_READ);
        if (!registry.OpenKeyReadOnly(MachineKey) ||
            registry.GetDataType(UpdateModeValue) != TRegDataType::rdString)
            return TUpdateType::utNormal;
        const QString mode = registry.ReadString(UpdateModeValue);
        if (mode == MessageMode)
            return TUpdateType::utMessage;
        if (mode == SkipMode)
            return TUpdateType::utSkip;
    } catch (const std::exception&) {
        // A damaged hive reads as no setting.
    }
    return TUpdateType::utNormal;
}

} // namespace UpdateSettings
