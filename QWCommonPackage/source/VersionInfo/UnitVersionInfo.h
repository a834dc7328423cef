#pragma once
// Version information of executables: one string of a file's version
// resource, a version text split into four numbers, and the older-than test.

#include <QString>
#include <cstdint>

class QIODevice;

// The version-resource strings, in their resource order.
enum class TVersionInfoKey {
    CompanyName,
    FileDescription,
    FileVersion,
    InternalName,
    LegalCopyright,
    LegalTrademarks,
    OriginalFilename,
    ProductName,
    ProductVersion,
    Comments
};

// The resource name of a key ("FileVersion" ...).
QString VersionInfoKeyName(TVersionInfoKey Key);

// The string of the file's version resource in its first translation; empty
// when the file has none or the string is missing. Our own executables carry
// no version resource: asked for the running executable, this gives the
// version the build put into it.
QString GetFileVersionInfoValue(const QString& FileName, TVersionInfoKey Key);
// The same for a PE image already open.
QString GetVersionInfoValue(QIODevice& Image, TVersionInfoKey Key);

// Splits "1.1.0.0", "1,1,0,0" or "ver1.1" into four numbers: every run of
// non-digits separates two numbers, missing numbers are 0, groups after the
// fourth are ignored.
void SplitVersionNumbers(const QString& Text, uint16_t& Major, uint16_t& Minor, uint16_t& Release,
                         uint16_t& Build);

// Whether version A is older than version B, decided at the first place where
// the two differ (2.0.0.0 is not older than 1.1.0.0).
bool IsOlderVersion(const QString& A, const QString& B);
