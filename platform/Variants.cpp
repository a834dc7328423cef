/*
 * Turns text into a Boolean, testing the two words on the untrimmed text before a number is tried.
 */
#include "platform/Variants.h"

#include <QLocale>

bool VarTextToBool(const QString& text) {
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    const QString number = text.trimmed();
    bool ok = false;
    // The C locale keeps "0.5" readable under any user locale.
    const double value = QLocale::c().toDouble(number, &ok);
    if (!ok || number.isEmpty())
        throw EVariantTypeCastError(
            QStringLiteral("Could not convert variant of type (UnicodeString) into type (Boolean)"));
    return value != 0;
}
