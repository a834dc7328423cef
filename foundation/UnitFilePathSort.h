#pragma once
// Sorts file paths the way a user expects photo files to be ordered: by
// folder, then numbered names by their number ("9.jpg" before "10.jpg"), other
// names alphabetically, then by extension; all without regard to case.

#include "platform/StringList.h"

#include <QString>
#include <cstdint>

// One path being sorted.
struct TPathItem {
    explicit TPathItem(const QString& APath);

    QString FPath;
    QString FDir;           // the folder part
    QString FName;          // the file name without extension
    QString FExt;           // the extension with its dot
    bool FIsNumber = false; // FName is a whole decimal number that fits 32 bits
    int32_t FNumber = 0;
};

class TFilePathSort {
public:
    // Reorders AFilePaths. The sort is not stable: paths that compare equal
    // ("9.JPG" and "9.jpg") may come in either order.
    static void SortPath(rtl::TStringList& AFilePaths);
    // Negative, zero or positive as A sorts before, with or after B.
    static int ComparePathItems(const TPathItem& A, const TPathItem& B);
};
