#pragma once
// The authenticity module that the updater carries: extracted at start into a
// temporary folder of its own, read for its file version (the version every
// install is compared with) and removed again at the end. The module is never
// loaded; only its file and its version resource are used.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>

class TJacicDll {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    // The carried module in the program's resources.
    static const QString ResourceName;

    // Makes the temporary folder (a new, unique one that only this user may
    // open) and saves the module from Resource in it as "JACIC_CheckHash.dll".
    // Raises EInnerError when the folder cannot be made, and also when the
    // module cannot be saved or carries no file version: without it every
    // install would look up to date. Cleanup removes what was made either way.
    static void Setup(const QString& Resource = ResourceName);
    // Deletes the temporary folder with everything in it and forgets the module.
    static void Cleanup();

    static QString TempDir();
    // Empty until Setup has extracted the module.
    static QString DllPath();
    static QString DllVersion();
    // The SHA-256 digest of the module as it was extracted.
    static QByteArray DllDigest();
};
