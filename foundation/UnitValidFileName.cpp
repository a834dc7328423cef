/*
 * Turns a title into a folder name: the ends are trimmed, characters are dropped or replaced one
 * by one, and full stops at the ends are corrected last.
 */
#include "foundation/UnitValidFileName.h"

#include "platform/SysUtils.h"

namespace {

const QString RemovedChars = QStringLiteral("\r\n\t");
const QString ReplacedChars = QStringLiteral("\"*?\\/:<>|");
constexpr QChar Replacement = u'-';
constexpr QChar FullStop = u'.';

} // namespace

QString MakeValidFileName(const QString& AName) {
    const QString trimmed = Trim(AName);
    QString name;
    name.reserve(trimmed.size());
    for (QChar c : trimmed) {
        if (RemovedChars.contains(c))
            continue;
        name += ReplacedChars.contains(c) ? Replacement : c;
    }
    // front() and back() below need at least one character.
    if (name.isEmpty())
        return name;
    if (name.front() == FullStop)
        name.front() = Replacement;
    // Only the last position changes, so "a.." becomes "a.-".
    if (name.back() == FullStop)
        name.back() = Replacement;
    return name;
}
