/*
 * Looks a folder up in two steps: the environment variable paired with the id comes first, and
 * only when that is unset or empty does the switch choose a Qt standard location or a fixed path.
 * An empty string means no folder was found and passes through to the caller. Nothing is cached,
 * so a variable changed while the program runs counts from the next call.
 */
#include "platform/SpecialFolders.h"

#include "platform/SysUtils.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString FromEnvironment(const char* name) {
    return ExcludeTrailingPathDelimiter(qEnvironmentVariable(name));
}

QString Standard(QStandardPaths::StandardLocation location) {
    // Without a home the answer would be a folder below the root of the file
    // system, which is nobody's: no folder then.
    if (qEnvironmentVariableIsEmpty("HOME"))
        return {};
    return ExcludeTrailingPathDelimiter(QStandardPaths::writableLocation(location));
}

} // namespace

QString SpecialFolderPath(TSpecialFolder folder) {
    struct Mapping {
        TSpecialFolder folder;
        const char* variable;
    };
    // An id without a row here would have no override but would still reach the switch below.
    static const Mapping mappings[] = {
        {TSpecialFolder::Desktop, "TARVISOL_DESKTOP_DIR"},
        {TSpecialFolder::Personal, "TARVISOL_DOCUMENTS_DIR"},
        {TSpecialFolder::Fonts, "TARVISOL_FONTS_DIR"},
        {TSpecialFolder::AppData, "TARVISOL_APPDATA_DIR"},
        {TSpecialFolder::LocalAppData, "TARVISOL_LOCAL_APPDATA_DIR"},
        {TSpecialFolder::CommonAppData, "TARVISOL_COMMON_APPDATA_DIR"},
        {TSpecialFolder::MyPictures, "TARVISOL_PICTURES_DIR"},
    };
    for (const Mapping& m : mappings) {
        if (m.folder != folder)
            continue;
        const QString overridden = FromEnvironment(m.variable);
        if (!overridden.isEmpty())
            return overridden;
    }
    switch (folder) {
    case TSpecialFolder::Desktop:
        return Standard(QStandardPaths::DesktopLocation);
    case TSpecialFolder::Personal:
        return Standard(QStandardPaths::DocumentsLocation);
    case TSpecialFolder::Fonts:
        return QStringLiteral("/usr/share/fonts");
    // Both ids share one folder unless their variables separate them, so file names must not clash
    // between the two.
    case TSpecialFolder::AppData:
    case TSpecialFolder::LocalAppData:
        return Standard(QStandardPaths::GenericDataLocation);
    case TSpecialFolder::CommonAppData: {
        // The machine-wide folder must be writable by the user's programs here.
        const QString data = Standard(QStandardPaths::GenericDataLocation);
        // The empty case has to stay empty: the suffix alone would name "/CommonAppData" at the
        // root of the file system.
        return data.isEmpty() ? QString() : data + QStringLiteral("/CommonAppData");
    }
    case TSpecialFolder::MyPictures:
        return Standard(QStandardPaths::PicturesLocation);
    }
    return {};
}

QString SystemTempFolder() {
    QString temp = qEnvironmentVariable("TMPDIR");
    // TMPDIR=/var/tmp gives "/var/tmp/"; whether the folder exists is not checked.
    if (temp.isEmpty())
        temp = QStringLiteral("/tmp");
    return IncludeTrailingPathDelimiter(temp);
}
