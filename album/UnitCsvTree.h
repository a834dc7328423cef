#pragma once
// The classification tree as a CSV file the user edits in a spreadsheet: the
// blackboard wizard writes a kouji's tree (or a short sample from the album
// program's masters) and reads an edited file back into a tree.
//
// The file, as written: the system's ANSI code page (CP932), no byte-order
// mark, CR LF after every line, every field in double quotes (inner quotes
// doubled). Line 1 names the levels ("第1階層" ... "第6階層", three for a
// building-works kouji), line 2 the column titles, then one line per leaf with
// the names from the level below the kouji down to the leaf.
//
// The export never leaves a half-written file: it writes beside the target and
// replaces it only when complete, and it refuses a name the code page cannot
// hold rather than writing "?" in its place. While importing, the rows are
// gathered in a working tree sorted by name with a Japanese collation and a
// code-unit tie-break, so names that differ only in kana kind or width stay
// apart whatever the machine's locale.

#include "album/UnitKoujiMaster.h"
#include "album/UnitOrganizeInfo.h"
#include "platform/Exceptions.h"
#include "platform/StringList.h"
#include "platform/Thread.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using TOrganizeInfoTypes = std::set<TOrganizeInfoType>;

namespace CsvTreeNames {
inline const QString LevelHeader = QStringLiteral("第%d階層");
inline const QStringList Titles{QStringLiteral("写真-大分類"), QStringLiteral("写真区分"),
                                QStringLiteral("工種"),        QStringLiteral("種別"),
                                QStringLiteral("細別"),        QStringLiteral("写真タイトル")};
inline const QStringList EizenTitles{QStringLiteral("工事種目"), QStringLiteral("施工状況"),
                                     QStringLiteral("詳細")};
// The sample's first field and the root name of the building-works sample.
inline const QString SampleKouji = QStringLiteral("工事");
inline const QString EizenSampleRoot = QStringLiteral("営繕工事");
} // namespace CsvTreeNames

// One node of the import's working tree. Its children are kept in name order,
// no two of one name; each node takes the next id of one counter for the whole
// run, so ids never repeat.
class TCSVTreeItem {
public:
    TCSVTreeItem(int32_t AParentId, const QString& AName);
    ~TCSVTreeItem();
    TCSVTreeItem(const TCSVTreeItem&) = delete;
    TCSVTreeItem& operator=(const TCSVTreeItem&) = delete;

    int32_t Id() const { return FId; }
    int32_t PairentId() const { return FPairentId; }
    const QString& Name() const { return FName; }

    // The child of that name; with CanCreate one is made at its sorted place
    // when there is none (else null).
    TCSVTreeItem* FindChild(const QString& AName, bool CanCreate);
    bool HasChilds() const;
    std::vector<TCSVTreeItem*> GetChilds() const;
    int ChildCount() const;

    // The order of names: Japanese collation, case-sensitive, and the UTF-16
    // code units where the collation holds two different names equal.
    static int CompareNames(const QString& A, const QString& B);

private:
    mutable QMutex FLock;
    const int32_t FId;
    const int32_t FPairentId;
    const QString FName;
    std::vector<std::unique_ptr<TCSVTreeItem>> FChilds;
};

// Writes a kouji's tree, or a sample from the masters, as a CSV tree file.
class TCsvTreeExporter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    enum class TCallbackType { cectStarted, cectInterim, cectCompleted, cectAborted, cectFailed };
    using TCallback = std::function<void(QObject* Sender, TCallbackType AType, int AProgress)>;

    // At most this many data lines in a sample.
    static constexpr int SampleLineCount = 10;

    explicit TCsvTreeExporter(QObject* Parent = nullptr);
    ~TCsvTreeExporter() override;

    // The tree to write (kept unchanged by its owner while the export runs);
    // without one, or without children, a sample is written.
    void SetKoujiMasterRoot(const TKoujiMasterItem* Value) { FKoujiMasterRoot = Value; }
    void SetCalsReferenceNumber(int32_t Value) { FCalsReferenceNumber = Value; }
    void SetCSVFilePath(const QString& Value) { FCSVFilePath = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    // Asks the thread to stop; it looks between lines.
    // Why the export failed ("%s raised : %s"); empty otherwise.
    const QString& FailedMessage() const { return FFailedMessage; }

    // The thread's body, also callable on the calling thread.
    void Execute();

protected:
    void run() override { Execute(); }

private:
    void Report(TCallbackType AType, int AProgress);
    // Reports the percent when it changes; false once the thread is asked to stop.
    bool Progress(int AIndex, int ACount);
    QByteArray TreeContent(const TKoujiMasterItem& ARoot, bool AIsEizen, int AMaxLines);
    QByteArray SampleContent(bool AIsEizen);

    const TKoujiMasterItem* FKoujiMasterRoot = nullptr;
    int32_t FCalsReferenceNumber = 0;
    QString FCSVFilePath;
    TCallback FCallback;
    QString FFailedMessage;
    int FLastProgress = 0;
};

// Reads a CSV tree file into a classification tree, with its checks.
class TCsvTreeImporter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    TARVISOL_EXCEPTION(ELimitOver, EInnerError);
    TARVISOL_EXCEPTION(EEmptyDataExists, EInnerError);
    TARVISOL_EXCEPTION(EMultipleRootExists, EInnerError);
    TARVISOL_EXCEPTION(ETextLengthError, EInnerError);
    TARVISOL_EXCEPTION(EKubunError, EInnerError);
    TARVISOL_EXCEPTION(ETooLongDataExists, EInnerError);
    // The album program's kubun master is missing or cannot be read: not the
    // user's file at fault.
    TARVISOL_EXCEPTION(EMasterReadError, EInnerError);

    enum class TCallbackType { cictStarted, cictInterim, cictCompleted, cictAborted, cictFailed };
    using TCallback = std::function<void(QObject* Sender, TCallbackType AType, int AProgress)>;

    enum class TColumnType { ctUnknown, ctDaibunrui, ctKubun, ctKoushu, ctShubetu, ctSaibetu, ctPhotoTitle };
    using TColumnTypes = std::set<TColumnType>;

    // One CSV column.
    struct TColumnItem {
        int32_t Index = -1; // the level number of line 1
        QString Title;      // line 2
        TColumnType ColumnType = TColumnType::ctUnknown;
        bool NoUse = false; // a second column of a type already taken
    };

    static constexpr int MaxImportLineCount = 2000;
    static constexpr int MaxTextLength = 1000;
    static constexpr int MaxInfoLength = 127;

    explicit TCsvTreeImporter(QObject* Parent = nullptr);
    ~TCsvTreeImporter() override;

    void SetKoujiName(const QString& Value) { FKoujiName = Value; }
    void SetCalsReferenceNumber(int32_t Value) { FCalsReferenceNumber = Value; }
    void SetInitialSelect(bool Value) { FInitialSelect = Value; }
    void SetCSVFilePath(const QString& Value) { FCSVFilePath = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    // The built tree (the thread's until released).
    const TKoujiMasterItem* KoujiMasterRoot() const { return FKoujiMasterRoot.get(); }
    std::unique_ptr<TKoujiMasterItem> ReleaseResult() { return std::move(FKoujiMasterRoot); }
    int ImportedCsvLineCount() const { return FImportedCsvLineCount; }
    bool IsNexco() const { return FIsNexco; }

    // What went wrong.
    bool EmptyDataExists() const { return !FEmptyDataTypes.empty(); }
    const TOrganizeInfoTypes& EmptyDataTypes() const { return FEmptyDataTypes; }
    bool TooLongDataExists() const { return !FTooLongDataTypes.empty(); }
    const TOrganizeInfoTypes& TooLongDataTypes() const { return FTooLongDataTypes; }
    bool MultipleRootExists() const { return FMultipleRootExists; }
    bool OpenErrorRaised() const { return FOpenErrorRaised; }
    bool LimitOver() const { return FLimitOver; }
    bool TextLengthError() const { return FTextLengthError; }
    bool KubunErrorRaised() const { return FKubunErrorRaised; }
    bool MasterReadErrorRaised() const { return FMasterReadErrorRaised; }
    // The allowed kubun names joined by "/".
    const QString& KubunNames() const { return FKubunNames; }
    // Why the import failed ("%s raised : %s"); empty otherwise.
    const QString& FailedMessage() const { return FFailedMessage; }

    // The thread's body, also callable on the calling thread.
    void Execute();
    // The import of records already read (one comma text per record), with
    // the allowed kubun names; raises the import's errors. The indicators and
    // the result are set as by Execute.
    void ImportRecords(const rtl::TStringList& ARecords, const QStringList& AKubunNames);

    // The fields of one record's comma text.
    static QStringList SplitFields(const QString& ACommaText);
    // The level number of a line-1 field ("第１階層" gives 1); -1 when none.
    static int32_t LevelNumber(const QString& AField);

protected:
    void run() override { Execute(); }

private:
    struct TRecordCells;

    void Report(TCallbackType AType, int AProgress);
    QStringList ReadKubunNames();
    std::vector<TColumnItem> ReadColumns(const QStringList& ALevels, const QStringList& ATitles) const;
    bool ImportRecord(const std::vector<TColumnItem>& AColumns, const QStringList& AFields,
                      const QStringList& AKubunNames, TCSVTreeItem& ARoot);

    QString FKoujiName;
    int32_t FCalsReferenceNumber = 0;
    bool FInitialSelect = false;
    QString FCSVFilePath;
    TCallback FCallback;

    bool FIsEizenKouji = false;
    std::unique_ptr<TKoujiMasterItem> FKoujiMasterRoot;
    int FImportedCsvLineCount = 0;
    bool FIsNexco = false;
    TColumnTypes FEmptyTypes;
    TColumnTypes FTooLongTypes;
    TOrganizeInfoTypes FEmptyDataTypes;
    TOrganizeInfoTypes FTooLongDataTypes;
    bool FMultipleRootExists = false;
    bool FOpenErrorRaised = false;
    bool FLimitOver = false;
    bool FTextLengthError = false;
    bool FKubunErrorRaised = false;
    bool FMasterReadErrorRaised = false;
    QString FKubunNames;
    QString FFailedMessage;
    int FLastProgress = 0;
};
