/*
 * Finds the font files of the blackboard list and keeps three of them registered with Qt while
 * their owner lives. Each path function passes its own TSetting to Read, which makes an absolute
 * path of the setting or its default. TPdfBoardFonts feeds three of these paths to TRegisteredFont
 * members, whose family names are then used for drawing.
 */
#include "kokuban_export/UnitFontUtils.h"

#include "foundation/UnitUserSettings.h"
#include "platform/SpecialFolders.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFontDatabase>
#include <QStringList>

namespace PdfFontSettings {

namespace {

const QString SettingsKey = QStringLiteral("Software\\Morvi\\TarvisolConnect\\Fonts");

struct TSetting {
    const char* Environment;
    const char* RegistryValue;
    const char* Default; // inside the system's font folder
};

const TSetting PdfFont{"TARVISOL_PDF_FONT", "PdfFont", "opentype/ipafont-gothic/ipag.ttf"};
const TSetting HalfFont{"TARVISOL_BOARD_HALF_FONT", "HalfFont", "truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"};
const TSetting FullFont{"TARVISOL_BOARD_FULL_FONT", "FullFont", "truetype/motoya-l-maruberi/MTLmr3m.ttf"};
const TSetting InfoFont{"TARVISOL_PDF_INFO_FONT", "InfoFont", "opentype/ipafont-gothic/ipagp.ttf"};

QString Read(const TSetting& setting) {
    QString value = ReadUserSetting(SettingsKey, setting.Environment, setting.RegistryValue).value_or(QString());
    value = value.trimmed();
    // A value of blanks alone is empty after trimming and gives way to the default, just like a
    // missing one.
    if (value.isEmpty())
        value = QString::fromLatin1(setting.Default);
    if (QDir::isAbsolutePath(value))
        return value;
    return CombinePath(SpecialFolderPath(TSpecialFolder::Fonts), value);
}

} // namespace

QString PdfFontFile() {
    return Read(PdfFont);
}
QString HalfFontFile() {
    return Read(HalfFont);
}
QString FullFontFile() {
    return Read(FullFont);
}
QString InfoFontFile() {
    return Read(InfoFont);
}

} // namespace PdfFontSettings

TRegisteredFont::TRegisteredFont(const QString& AFileName) {
    FId = QFontDatabase::addApplicationFont(AFileName);
    const QStringList families = FId >= 0 ? QFontDatabase::applicationFontFamilies(FId) : QStringList();
    // A constructor that throws gets no destructor call, so an id already given out has to be
    // released here.
    if (families.isEmpty()) {
        if (FId >= 0)
            QFontDatabase::removeApplicationFont(FId);
        throw EFontUtilsError(Format(u"font regist error.(%s)", {AFileName}));
    }
    FFamily = families.first();
}

TRegisteredFont::~TRegisteredFont() {
    QFontDatabase::removeApplicationFont(FId);
}

// If a later font fails, the members built before it are destroyed and their fonts unregistered.
TPdfBoardFonts::TPdfBoardFonts()
    : FHalf(PdfFontSettings::HalfFontFile()), FFull(PdfFontSettings::FullFontFile()),
      FInfo(PdfFontSettings::InfoFontFile()) {}
