/*
 * Finds a free path by counting up from 1; case-folded copies are compared and stored, while the
 * caller gets the original spelling.
 */
#include "kokuban_export/UnitPlannedNames.h"

#include "platform/SysUtils.h"

QString TPlannedNames::Take(const QString& AFolder, const QString& AName) {
    const QString ext = ExtractFileExt(AName);
    const QString base = AName.left(AName.size() - ext.size());
    QString path = AFolder + AName;
    for (int n = 1; FTaken.contains(path.toCaseFolded()); ++n)
        path = AFolder + Format(u"%s(%d)%s", {base, n, ext});
    FTaken.insert(path.toCaseFolded());
    return path;
}
