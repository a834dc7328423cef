/*
 * Reads single strings from the version resource of an executable, and splits and compares version
 * texts. Both readers load a version block, from a path or from an open image, and pass it to
 * ValueFromBlock, which uses the block's translation entry to build the path of the wanted string.
 * The path-based reader first checks for the running executable and answers that from a build
 * constant. IsOlderVersion compares the numbers that SplitVersionNumbers extracts.
 */
#include "VersionInfo/UnitVersionInfo.h"

#include "platform/CommandLine.h"
#include "platform/Encoding.h"
#include "platform/SysUtils.h"
#include "platform/VersionResource.h"

#include "TarvisolVersion.h"

#include <QFileInfo>
#include <array>

namespace {

// VersionInfoKeyName indexes this table with the enum value, so the order must stay that of
// TVersionInfoKey.
constexpr std::array<const char16_t*, 10> KeyNames = {
    u"CompanyName",     u"FileDescription",  u"FileVersion", u"InternalName",   u"LegalCopyright",
    u"LegalTrademarks", u"OriginalFilename", u"ProductName", u"ProductVersion", u"Comments"};

const QString TranslationPath = QStringLiteral("\\VarFileInfo\\Translation");
const QString StringPathFormat = QStringLiteral("\\StringFileInfo\\%4.4x%4.4x\\%s");

bool IsRunningExecutable(const QString& fileName) {
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    // A path that does not exist has an empty canonical form; without the first test two such
    // paths would count as the same file. Symbolic links to the executable are resolved and do
    // match.
    return !canonical.isEmpty() && canonical == QFileInfo(ApplicationExeName()).canonicalFilePath();
}

// The text up to its terminating zero (or the end of the value).
QString TextOfValue(const QByteArray& value) {
    const QString text = TEncoding::Unicode()->GetString(value);
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

QString ValueFromBlock(const QByteArray& block, TVersionInfoKey key) {
    if (block.isEmpty())
        return {};
    const std::optional<QByteArray> translation = VerQueryValue(block, TranslationPath);
    if (!translation || translation->size() < 4)
        return {};
    const auto bytes = reinterpret_cast<const uchar*>(translation->constData());
    // Both numbers are little-endian 16-bit values. The bytes 09 04 00 00 give language 0x0409 and
    // code page 0, and so the block name "04090000".
    const unsigned language = bytes[0] | bytes[1] << 8;
    const unsigned codePage = bytes[2] | bytes[3] << 8;
    const std::optional<QByteArray> value =
        VerQueryValue(block, Format(StringPathFormat, {language, codePage, VersionInfoKeyName(key)}));
    return value ? TextOfValue(*value) : QString();
}

} // namespace

QString VersionInfoKeyName(TVersionInfoKey Key) {
    return QString::fromUtf16(KeyNames[size_t(Key)]);
}

QString GetFileVersionInfoValue(const QString& FileName, TVersionInfoKey Key) {
    // Only FileVersion has a value for the running executable; every other key gives an empty
    // text.
    if (IsRunningExecutable(FileName))
        return Key == TVersionInfoKey::FileVersion ? QStringLiteral(TARVISOL_FILE_VERSION) : QString();
    return ValueFromBlock(GetFileVersionInfoBlock(FileName), Key);
}

QString GetVersionInfoValue(QIODevice& Image, TVersionInfoKey Key) {
    return ValueFromBlock(GetFileVersionInfoBlock(Image), Key);
}

void SplitVersionNumbers(const QString& Text, uint16_t& Major, uint16_t& Minor, uint16_t& Release,
                         uint16_t& Build) {
    std::array<uint16_t*, 4> numbers = {&Major, &Minor, &Release, &Build};
    for (uint16_t* n : numbers)
        *n = 0;
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype at = 0;
    for (uint16_t* n : numbers) {
        if (at >= Text.size())
            break;
        // The run may be empty when the text starts with a non-digit, and that place then reads as
        // 0: "ver1.1" gives 0, 1, 1, 0, while "1,1" gives 1, 1, 0, 0.
        const qsizetype runStart = at;
        while (at < Text.size() && isDigit(Text[at]))
            ++at;
        // A run too large for a 32-bit integer reads as 0; the rest keeps its low 16 bits.
        *n = uint16_t(StrToIntDef(Text.mid(runStart, at - runStart), 0));
        while (at < Text.size() && !isDigit(Text[at]))
            ++at;
    }
}

bool IsOlderVersion(const QString& A, const QString& B) {
    std::array<uint16_t, 4> a{}, b{};
    SplitVersionNumbers(A, a[0], a[1], a[2], a[3]);
    SplitVersionNumbers(B, b[0], b[1], b[2], b[3]);
    return a < b; // lexicographic: the first differing place decides
}
