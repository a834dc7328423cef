#include "foundation/UnitFilePathSort.h"

#include "platform/SysUtils.h"

#include <algorithm>
#include <vector>

namespace {

// An optional sign and decimal digits only, within 32 bits.
bool ParseWholeNumber(const QString& text, int32_t& number) {
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+'))
        ++i;
    if (i == text.size())
        return false;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9')
            return false;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok)
        number = value;
    return ok;
}

} // namespace

TPathItem::TPathItem(const QString& APath)
    : FPath(APath), FDir(ExtractFileDir(APath)), FExt(ExtractFileExt(APath)) {
    const QString fileName = ExtractFileName(APath);
    FName = fileName.left(fileName.size() - FExt.size());
    FIsNumber = ParseWholeNumber(FName, FNumber);
}

int TFilePathSort::ComparePathItems(const TPathItem& A, const TPathItem& B) {
    if (const int byDir = A.FDir.compare(B.FDir, Qt::CaseInsensitive))
        return byDir;
    int byName = 0;
    if (A.FIsNumber && B.FIsNumber)
        byName = A.FNumber < B.FNumber ? -1 : (A.FNumber > B.FNumber ? 1 : 0);
    else
        byName = A.FName.compare(B.FName, Qt::CaseInsensitive);
    if (byName)
        return byName;
    return A.FExt.compare(B.FExt, Qt::CaseInsensitive);
}

void TFilePathSort::SortPath(rtl::TStringList& AFilePaths) {
    std::vector<TPathItem> items;
    items.reserve(size_t(AFilePaths.Count()));
    for (const QString& path : AFilePaths)
        items.emplace_back(path);
    // Numbers compare by value but names by text, so the order is not
    // transitive ("9" < "10" < "1a" < "9"). std::sort requires a strict weak
    // order and may leave the list (undefined behaviour) without one; the merge
    // sort stays within it whatever the comparison says.
    std::stable_sort(items.begin(), items.end(),
                     [](const TPathItem& a, const TPathItem& b) { return ComparePathItems(a, b) < 0; });
    AFilePaths.Clear();
    for (const TPathItem& item : items)
        AFilePaths.Add(item.FPath);
}
