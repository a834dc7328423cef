/*
 * Keeps one photo count per album name and writes the counts, with a name and a date, as a single
 * XML document. SetPhotoCount fills a vector kept sorted by name, ToXml turns it into bytes, and
 * SaveLog puts these into the file whose path LogFileName derives from the name. The lock is held
 * per call, so a count set after ToXml has returned is missing from the file being written.
 */
#include "album/UnitOstrabelLog.h"

#include "foundation/UnitAppConfig.h"
#include "foundation/UnitMD5.h"
#include "platform/SysUtils.h"

#include <QMutexLocker>
#include <algorithm>

namespace {

const QString LogFolderName = QStringLiteral("registed");
const QString DateFormat = QStringLiteral("yyyy/mm/dd hh:nn:ss");

// The ranges leave out the surrogates, U+D800 to U+DFFF, and also U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// An attribute value between double quotes. Tab and line breaks are written as
// references so that reading gives them back; a character XML cannot hold at
// all (a control code, a lone surrogate) becomes U+FFFD.
QString EscapeAttribute(const QString& AText) {
    QString out;
    out.reserve(AText.size());
    // Going by code points joins a surrogate pair into one value: U+1F600 is tested as a whole and
    // kept, where its two halves would each be replaced.
    for (const char32_t c : AText.toUcs4()) {
        // Each continue belongs to the for loop and skips the append below the switch; with break
        // the raw character would follow its own reference.
        switch (c) {
        case u'&':
            out += QStringLiteral("&amp;");
            continue;
        case u'<':
            out += QStringLiteral("&lt;");
            continue;
        case u'>':
            out += QStringLiteral("&gt;");
            continue;
        case u'"':
            out += QStringLiteral("&quot;");
            continue;
        case u'\t':
            out += QStringLiteral("&#9;");
            continue;
        case u'\n':
            out += QStringLiteral("&#10;");
            continue;
        case u'\r':
            out += QStringLiteral("&#13;");
            continue;
        default:
            break;
        }
        const char32_t kept = IsXmlChar(c) ? c : char32_t(0xFFFD);
        out += QString::fromUcs4(&kept, 1);
    }
    return out;
}

} // namespace

// The date is fixed here, so it does not move when the log is saved later.
TOstrabelLog::TOstrabelLog(const QString& AKoujiName) : TOstrabelLog(AKoujiName, Now()) {}

TOstrabelLog::TOstrabelLog(const QString& AKoujiName, TDateTime ADateTime)
    : FKoujiName(AKoujiName), FDateTime(ADateTime) {}

void TOstrabelLog::SetPhotoCount(const QString& AAlbumName, int32_t ACount) {
    QMutexLocker lock(&FLock);
    auto pos = std::lower_bound(FCountItems.begin(), FCountItems.end(), AAlbumName,
                                [](const TCountItem& item, const QString& name) {
                                    return QString::compare(item.Name, name, Qt::CaseSensitive) < 0;
                                });
    // pos is the first name not less than the new one, so inserting there keeps the order the
    // search relies on: with A and C stored, B goes in before C.
    if (pos == FCountItems.end() || pos->Name != AAlbumName)
        pos = FCountItems.insert(pos, TCountItem{AAlbumName, 0});
    pos->Count = ACount;
}

std::vector<TOstrabelLog::TCountItem> TOstrabelLog::CountItems() const {
    QMutexLocker lock(&FLock);
    return FCountItems;
}

QByteArray TOstrabelLog::ToXml() const {
    QMutexLocker lock(&FLock);
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
    xml += QStringLiteral("<BookShelfData name=\"") + EscapeAttribute(FKoujiName) +
           QStringLiteral("\" date=\"") + EscapeAttribute(FormatDateTime(DateFormat, FDateTime)) +
           QStringLiteral("\">");
    if (FCountItems.empty()) {
        xml += QStringLiteral("<Albums/>");
    } else {
        xml += QStringLiteral("<Albums>");
        for (const TCountItem& item : FCountItems)
            xml += QStringLiteral("<_ name=\"") + EscapeAttribute(item.Name) + QStringLiteral("\" count=\"") +
                   QString::number(item.Count) + QStringLiteral("\"/>");
        xml += QStringLiteral("</Albums>");
    }
    xml += QStringLiteral("</BookShelfData>\r\n");
    return xml.toUtf8();
}

QString TOstrabelLog::LogFolder() {
    return GetAlbumDataFolder() + PathDelim + LogFolderName;
}

// The hash gives hexadecimal digits only, so a name with a slash still makes a valid file name.
QString TOstrabelLog::LogFileName(const QString& AKoujiName) {
    return LogFolder() + PathDelim + GetStringMD5Hex(AKoujiName) + QStringLiteral(".xml");
}

void TOstrabelLog::SaveLog() const {
    const QString folder = LogFolder();
    if (!ForceDirectories(folder))
        return;
    const QString fileName = LogFileName(FKoujiName);
    QString error;
    if (!SaveWholeFile(fileName, ToXml(), &error))
        throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {fileName, error}));
}
