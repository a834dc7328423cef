/*
 * Writes a kouji tree to a CSV file and reads such a file back, each in a thread class that
 * reports its progress through a callback. Export turns every leaf into one quoted line below two
 * header lines, or writes sample lines when it has no tree with children. Import matches the
 * columns against those headers, merges the records into a sorted working tree and copies that
 * into a kouji tree only after all checks have passed. Both Execute methods clear the earlier
 * results first and turn a failure into a log entry, a message and a final callback.
 */
#include "album/UnitCsvTree.h"

#include "Log/UnitCorvelLogFile.h"
#include "StringConvert/UnitStringConvert.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "foundation/UnitCsvUtils.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/WidthMapping.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr QChar Quote = u'"';
constexpr QChar Comma = u',';
const QString LineEnd = QStringLiteral("\r\n");
const QString FailedText = QStringLiteral("%s failed. (%s raised : %s)");

int Percent(int index, int count) {
    // Rounds half up: 1 of 3 gives 33 and 2 of 3 gives 67. The product is formed as a double, so a
    // large index cannot overflow, and a count of 0 gives 0.
    return count > 0 ? int(std::trunc(double(index) * 100 / count + 0.5)) : 0;
}

void LogFailure(const QString& threadClass, const std::exception& e) {
    AddLog(threadClass, Format(FailedText, {threadClass, ExceptionClassName(e), ExceptionMessage(e)}));
}

// --- the working tree's id counter ---

QMutex& IdCounterLock() {
    // Being local, the mutex is built at its first use and does not depend on the order in which
    // static objects are set up.
    static QMutex lock;
    return lock;
}

int32_t NextWorkingId() {
    static uint32_t counter = 0;
    QMutexLocker locker(&IdCounterLock());
    // Ids start at 1 and run on over all imports of the process, which leaves 0 free as the parent
    // id of a root. The counter is unsigned because its wrap-around is defined, unlike that of a
    // signed one.
    return int32_t(++counter);
}

} // namespace

// --- TCSVTreeItem -----------------------------------------------------------

TCSVTreeItem::TCSVTreeItem(int32_t AParentId, const QString& AName)
    : FId(NextWorkingId()), FPairentId(AParentId), FName(AName) {}

TCSVTreeItem::~TCSVTreeItem() {
    QMutexLocker locker(&FLock);
    FChilds.clear();
}

int TCSVTreeItem::CompareNames(const QString& A, const QString& B) {
    // One collator per thread: a collator must not be used by two threads at once.
    thread_local const QCollator collator = [] {
        QCollator japanese{QLocale(QLocale::Japanese, QLocale::Japan)};
        japanese.setCaseSensitivity(Qt::CaseSensitive);
        return japanese;
    }();
    if (const int byCollation = collator.compare(A, B))
        return byCollation;
    // Collation may call two different strings equal. The comparison by code units then decides,
    // so 0 means identical text and FindChild never merges names that only sort alike.
    return QString::compare(A, B, Qt::CaseSensitive);
}

TCSVTreeItem* TCSVTreeItem::FindChild(const QString& AName, bool CanCreate) {
    QMutexLocker locker(&FLock);
    // The search relies on the list being ordered by CompareNames; the insertion below uses the
    // place found here and so keeps that order.
    const auto at =
        std::lower_bound(FChilds.begin(), FChilds.end(), AName, [](const auto& child, const QString& name) {
            return CompareNames(child->Name(), name) < 0;
        });
    if (at != FChilds.end() && CompareNames((*at)->Name(), AName) == 0)
        return at->get();
    if (!CanCreate)
        return nullptr;
    // The new child records this item's id as its parent id. Only unique_ptrs move when the vector
    // grows, so child pointers already handed out stay valid.
    return FChilds.insert(at, std::make_unique<TCSVTreeItem>(FId, AName))->get();
}

bool TCSVTreeItem::HasChilds() const {
    return ChildCount() > 0;
}

std::vector<TCSVTreeItem*> TCSVTreeItem::GetChilds() const {
    QMutexLocker locker(&FLock);
    std::vector<TCSVTreeItem*> children;
    children.reserve(FChilds.size());
    for (const auto& child : FChilds)
        children.push_back(child.get());
    return children;
}

int TCSVTreeItem::ChildCount() const {
    QMutexLocker locker(&FLock);
    return int(FChilds.size());
}

// --- TCsvTreeExporter -------------------------------------------------------

namespace {

// Inner quotes are doubled, so a"b becomes "a""b", which SplitFields turns back. The text is
// copied first because replace changes the string it is called on.
QString QuotedField(const QString& text) {
    return Quote + QString(text).replace(Quote, QStringLiteral("\"\"")) + Quote;
}

QString QuotedLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << QuotedField(field);
    return quoted.join(Comma) + LineEnd;
}

// The importer reads these two lines as records 0 and 1 and accepts a title only where its
// position agrees with the level number above it, so both lines must list the same levels in the
// same order.
QString HeaderLines(bool isEizen) {
    const QStringList& titles = isEizen ? CsvTreeNames::EizenTitles : CsvTreeNames::Titles;
    QStringList levels;
    for (int level = 1; level <= int(titles.size()); ++level)
        levels << Format(CsvTreeNames::LevelHeader, {level});
    return QuotedLine(levels) + QuotedLine(titles);
}

// The text in the CSV file's code page. A character the code page cannot hold
// is refused: writing "?" would change the tree when the file is read back.
QByteArray ToCsvCodePage(const QString& text) {
    bool lossless = false;
    // The whole text is converted in one go; the search character by character runs only after a
    // loss, to name the culprit in the message.
    const QByteArray bytes = UnicodeToAnsi(text, &lossless);
    if (lossless)
        return bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is tested as one character, since neither half means anything alone.
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString character = text.mid(i, pair ? 2 : 1);
        bool fits = false;
        UnicodeToAnsi(character, &fits);
        if (fits)
            continue;
        // The number is padded to at least four digits in the message: é appears as U+00E9, while
        // a code point with five digits keeps them all.
        const char32_t codePoint = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        // The line the character stands in, without its line end.
        const qsizetype lineStart = text.lastIndexOf(LineEnd, i) < 0 ? 0 : text.lastIndexOf(LineEnd, i) + 2;
        const qsizetype lineEnd = text.indexOf(LineEnd, i);
        throw TCsvTreeExporter::EInnerError(
            Format(u"\"%s\" (U+%s) cannot be written in the code page of the CSV file.(%s)",
                   {character, QString::number(uint(codePoint), 16).toUpper().rightJustified(4, u'0'),
                    text.mid(lineStart, lineEnd < 0 ? -1 : lineEnd - lineStart)}));
    }
    return bytes;
}

// The leaves depth-first, children in their id order.
void CollectLeaves(const TKoujiMasterItem& node, TKoujiMasterItemArray& leaves) {
    // The node passed in is never a leaf itself, so a root without children gives an empty list.
    for (TKoujiMasterItem* child : node.ListupChilds()) {
        if (child->HasChild())
            CollectLeaves(*child, leaves);
        else
            leaves.push_back(child);
    }
}

// The folder of the album install in use; raises when there is none.
QString UseAppFolder() {
    const TOstrabelAppItem* item = OstrabelApplications().UseItem();
    if (!item)
        throw TCsvTreeExporter::EInnerError(QStringLiteral("no album program in use."));
    return ExtractFileDir(item->AppPath());
}

} // namespace

TCsvTreeExporter::TCsvTreeExporter(QObject* Parent) : TThread(Parent) {}

TCsvTreeExporter::~TCsvTreeExporter() {
    // The thread works on this object's members, so it must have ended before they are destroyed.
    TerminateAndWait();
}

void TCsvTreeExporter::Report(TCallbackType AType, int AProgress) {
    if (!FCallback)
        return;
    // The lambda refers to the parameters of this call, so it must not run after Report has
    // returned. Started and interim are the two types that further reports follow; the others end
    // a run.
    Synchronize([&] { FCallback(this, AType, AProgress); },
                LastUnlessOneOf(AType, {TCallbackType::cectStarted, TCallbackType::cectInterim}));
}

bool TCsvTreeExporter::Progress(int AIndex, int ACount) {
    const int percent = Percent(AIndex, ACount);
    // Called for each line but reports only a changed percentage, so a long tree does not flood
    // the receiver. With 1000 leaves, indexes 0 to 4 still round to the initial 0, and index 5
    // brings the first report, 1.
    if (percent != FLastProgress) {
        FLastProgress = percent;
        Report(TCallbackType::cectInterim, percent);
    }
    return !Terminated();
}

// The result is empty both for a tree without leaves and after a termination; Execute tells the
// two apart by asking Terminated.
QByteArray TCsvTreeExporter::TreeContent(const TKoujiMasterItem& ARoot, bool AIsEizen, int AMaxLines) {
    TKoujiMasterItemArray leaves;
    CollectLeaves(ARoot, leaves);
    if (leaves.empty())
        return {};
    QString text = HeaderLines(AIsEizen);
    const int count = int(leaves.size());
    for (int i = 0; i < count; ++i) {
        if (!Progress(i, count))
            return {};
        // Leaves past the limit add no line but still count for the progress. Execute passes
        // INT_MAX for a real tree, which means no limit.
        if (i < AMaxLines)
            text += QuotedLine(TKoujiMasterUtils::ExtractInfoArray(leaves[size_t(i)]));
    }
    return ToCsvCodePage(text);
}

QByteArray TCsvTreeExporter::SampleContent(bool AIsEizen) {
    const QString folder = UseAppFolder();
    if (AIsEizen) {
        const auto master =
            TKoujiMasterUtils::CreateEizenKoujiMaster(folder, CsvTreeNames::EizenSampleRoot, true, nullptr);
        // Without a master the content is empty, and Execute then writes no file.
        return master ? TreeContent(*master, true, SampleLineCount) : QByteArray();
    }
    QString text = HeaderLines(false);
    const QStringList kubun = TKoujiMasterUtils::GetKubunLines(folder, FCalsReferenceNumber, nullptr);
    const QStringList koushu = TKoujiMasterUtils::GetKoushuCsvLines(folder, FCalsReferenceNumber, nullptr);
    // Every kubun is combined with every koushu line, so 2 kubun and 30 koushu lines make 60
    // steps. If either list is empty, the text consists of the headers alone.
    const int count = int(kubun.size() * koushu.size());
    int index = 0;
    for (const QString& name : kubun) {
        for (const QString& koushuLine : koushu) {
            if (!Progress(index, count))
                return {};
            // koushuLine is appended without quoting, so it has to be CSV text already; the other
            // two fields are plain text and get their quotes here.
            if (index < SampleLineCount)
                text += QuotedField(CsvTreeNames::SampleKouji) + Comma + QuotedField(name) + Comma +
                        koushuLine + LineEnd;
            ++index;
        }
    }
    return ToCsvCodePage(text);
}

void TCsvTreeExporter::Execute() {
    FFailedMessage.clear();
    FLastProgress = 0;
    Report(TCallbackType::cectStarted, 0);
    try {
        const bool isEizen = TOstrabelBookShelf::IsEizen(FCalsReferenceNumber);
        // A missing root and a root without children are treated alike: both lead to the sample.
        const QByteArray content = FKoujiMasterRoot && FKoujiMasterRoot->HasChild()
                                       ? TreeContent(*FKoujiMasterRoot, isEizen, INT_MAX)
                                       : SampleContent(isEizen);
        // Asked before the file is touched, so an aborted run leaves an existing target as it was.
        // It must also come before the test for empty content, because a terminated run returns
        // empty content too.
        if (Terminated()) {
            Report(TCallbackType::cectAborted, 0);
            return;
        }
        // Written beside the target and put in its place only when complete.
        QString error;
        if (!content.isEmpty() && !SaveWholeFile(FCSVFilePath, content, &error))
            throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {FCSVFilePath, error}));
        Report(TCallbackType::cectCompleted, 100);
    } catch (const std::exception& e) {
        // Stored before the report, so that the receiver can already read it during the failed
        // callback.
        FFailedMessage = ExceptionRaisedText(e);
        LogFailure(QStringLiteral("TCsvTreeExporter"), e);
        Report(TCallbackType::cectFailed, 0);
    }
}

// --- TCsvTreeImporter -------------------------------------------------------

namespace {

using TColumnType = TCsvTreeImporter::TColumnType;

// Column types double as level numbers: the loops and the cells array of ImportRecord run over
// them, so the enum must keep the order of the tree levels without gaps.
constexpr int FirstType = int(TColumnType::ctDaibunrui);
constexpr int LastType = int(TColumnType::ctPhotoTitle);

TOrganizeInfoTypes ToOrganizeTypes(const TCsvTreeImporter::TColumnTypes& types) {
    TOrganizeInfoTypes organize;
    // Shifts the numbers so that the first column type becomes organize type 0; both enums must
    // therefore list their types in the same order.
    for (TColumnType type : types)
        if (type != TColumnType::ctUnknown)
            organize.insert(TOrganizeInfoType(int(type) - FirstType));
    return organize;
}

// The kouji tree of the working tree, ids kept, children added in name order.
void CopyChildren(const TCSVTreeItem& from, TKoujiMasterItem& to, bool selected) {
    for (const TCSVTreeItem* child : from.GetChilds()) {
        auto node = std::make_unique<TKoujiMasterItem>(child->Id(), from.Id(), child->Name());
        node->SetSelected(selected);
        // Taken beforehand because AddChild is handed the owning pointer itself and may empty it.
        // If the child is refused, its whole subtree is left out.
        TKoujiMasterItem* raw = node.get();
        if (to.AddChild(node))
            CopyChildren(*child, *raw, selected);
    }
}

} // namespace

TCsvTreeImporter::TCsvTreeImporter(QObject* Parent) : TThread(Parent) {}

TCsvTreeImporter::~TCsvTreeImporter() {
    TerminateAndWait();
}

void TCsvTreeImporter::Report(TCallbackType AType, int AProgress) {
    if (!FCallback)
        return;
    Synchronize([&] { FCallback(this, AType, AProgress); },
                LastUnlessOneOf(AType, {TCallbackType::cictStarted, TCallbackType::cictInterim}));
}

// Splits one record and undoes the quoting: "a,""b""",c gives the two fields a,"b" and c. An empty
// record has no fields at all, whereas a single comma gives two empty ones.
QStringList TCsvTreeImporter::SplitFields(const QString& ACommaText) {
    QStringList fields;
    if (ACommaText.isEmpty())
        return fields;
    const qsizetype length = ACommaText.size();
    qsizetype pos = 0;
    while (true) {
        QString field;
        // A quote opens a quoted part only at the start of a field; further in, it is ordinary
        // text. A quoted part that is never closed runs to the end of the record.
        if (pos < length && ACommaText[pos] == Quote) {
            ++pos;
            while (pos < length) {
                if (ACommaText[pos] == Quote) {
                    if (pos + 1 < length && ACommaText[pos + 1] == Quote) {
                        field += Quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += ACommaText[pos++];
            }
        }
        // Anything up to the next comma belongs to the field too.
        const qsizetype next = ACommaText.indexOf(Comma, pos);
        // Text behind a closing quote is kept, so "a"b,c gives ab and c. For an unquoted field
        // this takes the whole field.
        field += ACommaText.mid(pos, next < 0 ? -1 : next - pos);
        fields << field;
        if (next < 0)
            break;
        pos = next + 1; // a comma at the very end gives an empty last field
    }
    return fields;
}

// Takes the number between the two marks: "第3階層" and "第３階層" both give 3, and so does "3階層" without
// the leading mark. "第階層" or a text that is no number gives -1, which matches no level in
// ReadColumns.
int32_t TCsvTreeImporter::LevelNumber(const QString& AField) {
    const qsizetype end = AField.indexOf(QStringLiteral("階層"));
    if (end < 0)
        return -1;
    const qsizetype mark = AField.indexOf(u'第');
    const qsizetype start = mark < 0 ? 0 : mark + 1;
    if (end <= start)
        return -1;
    return StrToIntDef(MapToHalfWidth(AField.mid(start, end - start)), -1);
}

// Each failure met here is raised as EMasterReadError, the class by which Execute recognises
// trouble with the master.
QStringList TCsvTreeImporter::ReadKubunNames() {
    const TOstrabelAppItem* item = OstrabelApplications().UseItem();
    if (!item)
        throw EMasterReadError(QStringLiteral("no album program in use."));
    const QString folder = ExtractFileDir(item->AppPath());
    const QString master = CombinePath(folder, KoujiMasterNames::KubunMasterFile);
    if (!FileExists(master))
        throw EMasterReadError(Format(u"kubun master not found.(%s)", {master}));
    QStringList names;
    try {
        names = TKoujiMasterUtils::GetKubunLines(folder, FCalsReferenceNumber, nullptr);
    } catch (const std::exception& e) {
        throw EMasterReadError(
            Format(u"kubun master cannot be read.(%s : %s)", {master, ExceptionMessage(e)}));
    }
    // Stopping here gives a clear message; with an empty list, ImportRecord would refuse every
    // kubun in the file instead.
    if (names.isEmpty())
        throw EMasterReadError(
            Format(u"kubun master has no kubun of kijun number %d.(%s)", {FCalsReferenceNumber, master}));
    return names;
}

std::vector<TCsvTreeImporter::TColumnItem> TCsvTreeImporter::ReadColumns(const QStringList& ALevels,
                                                                         const QStringList& ATitles) const {
    const QStringList& titles = FIsEizenKouji ? CsvTreeNames::EizenTitles : CsvTreeNames::Titles;
    std::vector<TColumnItem> columns(size_t(ALevels.size()));
    TColumnTypes taken;
    for (size_t i = 0; i < columns.size(); ++i) {
        TColumnItem& column = columns[i];
        column.Index = LevelNumber(ALevels[qsizetype(i)]);
        // The level line decides how many columns there are. A column without a title keeps its
        // unknown type and is passed over by ImportRecord, and titles beyond the last level are
        // ignored.
        if (qsizetype(i) >= ATitles.size())
            continue;
        column.Title = ATitles[qsizetype(i)];
        // indexOf gives -1 for an unknown title, so 0 stands for "not found" and the known titles
        // count from 1.
        const int typeNumber = int(titles.indexOf(column.Title)) + 1;
        // A title counts only at its own level ("工種" must be the third).
        if (typeNumber == 0 || column.Index != typeNumber)
            continue;
        column.ColumnType = TColumnType(typeNumber);
        // When a type occurs twice, the first column wins and the later one is marked as not used.
        column.NoUse = !taken.insert(column.ColumnType).second;
    }
    return columns;
}

bool TCsvTreeImporter::ImportRecord(const std::vector<TColumnItem>& AColumns, const QStringList& AFields,
                                    const QStringList& AKubunNames, TCSVTreeItem& ARoot) {
    QString cells[LastType + 1];
    for (size_t i = 0; i < AColumns.size(); ++i) {
        const TColumnItem& column = AColumns[i];
        if (column.ColumnType == TColumnType::ctUnknown || column.NoUse)
            continue;
        // A record may be shorter than the header; its missing fields count as empty.
        const QString cell = qsizetype(i) < AFields.size() ? AFields[qsizetype(i)] : QString();
        if (cell.isEmpty())
            continue;
        const qsizetype length = CountChars(cell);
        // Text over the upper limit ends the import at once. Text over the lower limit,
        // MaxInfoLength, is only noted by its type, so that ImportRecords can report all such
        // types together after the last record.
        if (length > MaxTextLength)
            throw ETextLengthError(Format(u"over %d characters.", {MaxTextLength}));
        if (column.ColumnType == TColumnType::ctKubun && !FIsEizenKouji && !AKubunNames.contains(cell))
            throw EKubunError(Format(u"%s is not kubun.", {cell}));
        if (length > MaxInfoLength)
            FTooLongTypes.insert(column.ColumnType);
        // A photo title keeps its line breaks. Any other cell loses them, and one that held
        // nothing else becomes empty and is treated as such below.
        cells[int(column.ColumnType)] =
            column.ColumnType == TColumnType::ctPhotoTitle ? cell : RemoveLineBreaksAndTabs(cell);
    }
    // depth becomes the deepest filled level, and lastClassification the deepest filled one apart
    // from the photo title. They differ only when the record has a photo title.
    int depth = 0;
    int lastClassification = 0;
    for (int type = FirstType; type <= LastType; ++type) {
        if (cells[type].isEmpty())
            continue;
        depth = type;
        if (type != LastType)
            lastClassification = type;
    }
    if (depth == 0)
        return false;
    TCSVTreeItem* node = &ARoot;
    for (int type = FirstType; type <= depth; ++type) {
        if (!cells[type].isEmpty())
            node = node->FindChild(cells[type], true);
        else if (!FIsEizenKouji && (type == int(TColumnType::ctKubun) || type > lastClassification))
            node = node->FindChild(QString(), true);
        else
            FEmptyTypes.insert(TColumnType(type));
    }
    return true;
}

void TCsvTreeImporter::ImportRecords(const rtl::TStringList& ARecords, const QStringList& AKubunNames) {
    FIsEizenKouji = TOstrabelBookShelf::IsEizen(FCalsReferenceNumber);
    FIsNexco = TOstrabelBookShelf::IsNexco(FCalsReferenceNumber);
    const int count = ARecords.Count();
    // Two header lines and at least one record are needed.
    if (count < 3)
        throw EInnerError(Format(u"csv data empty.(%s)", {FCSVFilePath}));
    const std::vector<TColumnItem> columns = ReadColumns(SplitFields(ARecords[0]), SplitFields(ARecords[1]));

    // Emptied before the first record is read, so that a failure further down leaves no tree.
    FKoujiMasterRoot.reset();
    FImportedCsvLineCount = 0;
    FEmptyTypes.clear();
    FTooLongTypes.clear();
    TCSVTreeItem root(0, FKoujiName);
    for (int i = 2; i < count; ++i) {
        const int percent = Percent(i, count);
        if (percent != FLastProgress) {
            FLastProgress = percent;
            Report(TCallbackType::cictInterim, percent);
        }
        if (ARecords[i].isEmpty())
            continue;
        // A record without any usable cell returns false and does not count towards the line
        // limit.
        if (ImportRecord(columns, SplitFields(ARecords[i]), AKubunNames, root))
            ++FImportedCsvLineCount;
    }
    // Converted ahead of the checks, so the types are available whichever check raises. The checks
    // run in a fixed order and the first that applies decides the error: with too many lines and a
    // gap, the limit is reported.
    FEmptyDataTypes = ToOrganizeTypes(FEmptyTypes);
    FTooLongDataTypes = ToOrganizeTypes(FTooLongTypes);
    if (FImportedCsvLineCount > MaxImportLineCount)
        throw ELimitOver(Format(u"imported csv line count %d.", {FImportedCsvLineCount}));
    if (!FEmptyTypes.empty())
        throw EEmptyDataExists(QStringLiteral("empty data exists."));
    if (!FTooLongTypes.empty())
        throw ETooLongDataExists(QStringLiteral("too long data exists."));
    // Outside Eizen, all records must share one first-level name; Eizen files may have several.
    if (!FIsEizenKouji && root.ChildCount() > 1)
        throw EMultipleRootExists(QStringLiteral("multiple root exists."));

    auto result = std::make_unique<TKoujiMasterItem>(root.Id(), root.PairentId(), FKoujiName);
    result->SetSelected(FInitialSelect);
    CopyChildren(root, *result, FInitialSelect);
    // Assigned only once the copy is complete, so FKoujiMasterRoot holds either a whole tree or
    // none.
    FKoujiMasterRoot = std::move(result);
}

void TCsvTreeImporter::Execute() {
    FKoujiMasterRoot.reset();
    FImportedCsvLineCount = 0;
    FEmptyTypes.clear();
    FTooLongTypes.clear();
    FEmptyDataTypes.clear();
    FTooLongDataTypes.clear();
    FMultipleRootExists = FOpenErrorRaised = FLimitOver = FTextLengthError = FKubunErrorRaised =
        FMasterReadErrorRaised = false;
    FFailedMessage.clear();
    FLastProgress = 0;
    Report(TCallbackType::cictStarted, 0);
    try {
        // Needed before the import itself, because an Eizen run does not read the kubun master and
        // its records are not checked against kubun names.
        FIsEizenKouji = TOstrabelBookShelf::IsEizen(FCalsReferenceNumber);
        FIsNexco = TOstrabelBookShelf::IsNexco(FCalsReferenceNumber);
        QStringList kubunNames;
        if (!FIsEizenKouji) {
            kubunNames = ReadKubunNames();
            FKubunNames = kubunNames.join(u'/');
        }
        if (FCSVFilePath.isEmpty())
            throw EInnerError(Format(u"csv file path is empty.(%s)", {FCSVFilePath}));
        if (!FileExists(FCSVFilePath))
            throw EInnerError(Format(u"file not found.(%s)", {FCSVFilePath}));
        rtl::TStringList records;
        TCsvUtils::LoadCsvLinesFromFile(FCSVFilePath, records);
        ImportRecords(records, kubunNames);
        if (Terminated())
            Report(TCallbackType::cictAborted, 0);
        else
            Report(TCallbackType::cictCompleted, 100);
    } catch (const std::exception& e) {
        // Each flag tells whether the failure was of that class. An exception of another class
        // leaves them all false and shows only in FFailedMessage.
        FMultipleRootExists = dynamic_cast<const EMultipleRootExists*>(&e) != nullptr;
        FOpenErrorRaised = dynamic_cast<const EFOpenError*>(&e) != nullptr;
        FLimitOver = dynamic_cast<const ELimitOver*>(&e) != nullptr;
        FTextLengthError = dynamic_cast<const ETextLengthError*>(&e) != nullptr;
        FKubunErrorRaised = dynamic_cast<const EKubunError*>(&e) != nullptr;
        FMasterReadErrorRaised = dynamic_cast<const EMasterReadError*>(&e) != nullptr;
        // An error raised inside a record, such as an unknown kubun, skips the conversion in
        // ImportRecords, so the types noted up to then are converted here.
        FEmptyDataTypes = ToOrganizeTypes(FEmptyTypes);
        FTooLongDataTypes = ToOrganizeTypes(FTooLongTypes);
        FFailedMessage = ExceptionRaisedText(e);
        LogFailure(QStringLiteral("TCsvTreeImporter"), e);
        Report(TCallbackType::cictFailed, 0);
    }
}
