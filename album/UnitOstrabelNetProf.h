#pragma once
// The album program's network profile "NetProf.dat" of a bookshelf: which PCs
// use the bookshelf (section "USED") and which one locks it ("LOCK",
// "CAN'T_OPEN"). A PC is named by its id: its computer name in the system
// code page, each byte as two lower-case hexadecimal digits.
//
// The file is read whole through one open handle and parsed in memory; when
// it is changed, the same handle is written. Failures never raise to the
// caller; a profile that cannot be read counts as in use, so a shared
// bookshelf is never written while another PC may hold it.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>

namespace NetProfNames {
inline const QString FileName = QStringLiteral("NetProf.dat");
inline const QString UsedSection = QStringLiteral("USED");
inline const QString LockSection = QStringLiteral("LOCK");
inline const QString LockIdent = QStringLiteral("CAN'T_OPEN");
} // namespace NetProfNames

class TOstrabelNetProfUtils {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    TOstrabelNetProfUtils() = delete;

    // True when another PC uses or locks the bookshelf, or its profile cannot
    // be read; the names of the using and the locking PC as far as known.
    static bool IsLocked(const QString& ABookShelfPath, QString& AUsingPC, QString& ALockingPC);
    // Sets this PC's lock entry unless another PC uses or locks the bookshelf.
    // AWrote (when given) tells whether this call wrote the entry: not when
    // this PC held the lock already (its album program set it), so that only
    // a caller that wrote the lock removes it again.
    static bool TryLock(const QString& ABookShelfPath, QString& AUsingPC, QString& ALockingPC,
                        bool* AWrote = nullptr);
    // Removes this PC's lock entry; false when there is none or it is another PC's.
    static bool UnLock(const QString& ABookShelfPath);

    // The id of a computer name, and the name of an id (an id that is no
    // hexadecimal text stands for itself).
    static QString EncodePCId(const QString& AComputerName);
    static QString DecodePCId(const QString& AId);
    // This PC's id.
    static QString LocalPCId();
};
