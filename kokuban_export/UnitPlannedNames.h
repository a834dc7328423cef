#pragma once
// The names one transfer gives its files. Each path is taken once, compared
// without regard to case, since neither the PC's folders nor the tablet's
// keep "plan.pdf" and "PLAN.pdf" apart; a path already taken gets "(n)"
// before its extension, n = 1, 2, ...

#include <QSet>
#include <QString>

class TPlannedNames {
public:
    // AFolder + AName when that path is free, else AFolder + the first free
    // numbered name; the path is taken from then on. AFolder ends with its
    // delimiter, or is empty.
    QString Take(const QString& AFolder, const QString& AName);

private:
    QSet<QString> FTaken; // case-folded
};
