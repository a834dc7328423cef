#pragma once
// The pages of the drawings wizard: the choice between putting drawings on
// the tablet and taking them off, the list of PC drawings to send with the
// tablet's free space, the tree of the tablet's drawings with check marks, the
// destination folder and the result text.

#include "ui/UnitPaintBox.h"
#include "ui/pages/UnitAbortedFrame.h"

#include "kokuban_export/UnitPDFExporter.h"
#include "kokuban_export/UnitPDFFolder.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDeviceStorageAnalizer;

enum class TPdfActionType { patNone, patExport, patImport };

// "%dバイト", "%.1fKB", "%.1fMB" or "%.1fGB".
QString FormatDataSize(int64_t ASize);

// --- the PC drawings to send --------------------------------------------

// One entry: a PDF file or a folder with the PDFs found in it at any depth.
struct TPdfEntry {
    enum class TType { ilitFile, ilitFolder };
    TType ItemType = TType::ilitFile;
    QString Path; // without a trailing delimiter
    QString Name; // its last component
    int64_t Size = 0;
    QStringList Files; // a folder's PDFs, full paths
    int FileCount() const { return ItemType == TType::ilitFile ? 1 : int(Files.size()); }
};

// The entries of the file page: files before folders, then by name and path
// without regard to case; an equal entry is not added twice.
class TPdfEntryList {
public:
    static inline const QString PathTooLongText =
        QStringLiteral("指定されたファイルのパスの長さが\r\n制限をこえています。");
    static inline const QString PadPrefix = QStringLiteral("\\DCIM\\TarvCamera\\.zumen\\");

    // Empty when every path fits the PC's and the tablet's limits, else the
    // first reason ("source path is too long." ...).
    static QString CheckPaths(const QStringList& APaths, const QString& AKoujiName);
    // Adds existing files and folders (others are skipped); false, and nothing
    // added, when the path check fails.
    bool Add(const QStringList& APaths, const QString& AKoujiName);
    void Remove(int AIndex);

    const std::vector<TPdfEntry>& Entries() const { return FEntries; }
    int FileCount() const;
    int64_t TotalFileSize() const;
    // One item per PDF, in entry order; a folder's PDFs keep their path from
    // the folder's name. Each name on the way is the tablet facade's plain
    // name of the PC name; the exporter makes equal paths unique.
    std::vector<std::unique_ptr<TPDFExportItem>> ListupPDFExportItems() const;
    QStringList ListupPDFFiles() const;

private:
    std::vector<TPdfEntry> FEntries;
};

// The PDFs of a folder at any depth (links not followed), sorted.
QStringList SearchPDF(const QString& AFolder);

class TSelectPDFActionFrame : public QWidget {
    Q_OBJECT
public:
    using TSelectPDFActionCallback = std::function<void(QObject* Sender, TPdfActionType pat)>;
    static inline const QString ExportCaption = QStringLiteral("図面を入れる");
    static inline const QString ImportCaption = QStringLiteral("図面を取り出す");

    explicit TSelectPDFActionFrame(QWidget* parent);
    TPdfActionType ActionType() const { return FActionType; }
    void SetActionType(TPdfActionType Value);
    void SetCallback(TSelectPDFActionCallback Value) { FCallback = std::move(Value); }

    TPaintBox* PBExport;
    TPaintBox* PBImport;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PaintButton(QPainter& painter, TPdfActionType AType);

    TPdfActionType FActionType = TPdfActionType::patNone;
    TSelectPDFActionCallback FCallback;
    QImage FExportN, FExportS, FImportN, FImportS;
    bool FExportDown = false, FImportDown = false;
};

class TPdfEntryModel;

class TSelectPDFFrame : public QWidget {
    Q_OBJECT
public:
    using TCountChangedProc = std::function<void(QObject* Sender, int ACount)>;
    static constexpr int RowHeight = 40;
    static constexpr int TopPanelHeight = 80;
    static constexpr int BottomPanelHeight = 60;

    explicit TSelectPDFFrame(QWidget* parent);
    ~TSelectPDFFrame() override;

    void SetOwnerForm(QWidget* Value) { FOwnerForm = Value; }
    QString DevicePnpId() const { return FDevicePnpId; }
    // A different, non-empty id measures the tablet's storage.
    void SetDevicePnpId(const QString& Value);
    void SetKoujiName(const QString& Value) { FKoujiName = Value; }
    void SetIsTarvisolPad3(bool Value) { FIsTarvisolPad3 = Value; }
    void SetOnCountChanged(TCountChangedProc Value) { FOnCountChanged = std::move(Value); }

    // Unknown until the storage was measured.
    std::optional<int64_t> DeviceFreeSpace() const { return FDeviceFreeSpace; }
    std::optional<int64_t> DeviceDiskSize() const { return FDeviceDiskSize; }
    bool Measuring() const { return !FAnalizer.isNull(); }
    const TPdfEntryList& Entries() const { return FEntries; }
    int FileCount() const { return FEntries.FileCount(); }
    int64_t TotalFileSize() const { return FEntries.TotalFileSize(); }

    // What the buttons do, and removing the entry of a row.
    void SelectFiles();
    void SelectFolders();
    void AddPaths(const QStringList& APaths);
    void RemoveEntry(int AIndex);
    // Whether a click at x in a row of that width lies on its "x".
    static bool OnRemoveMark(int x, int rowWidth) { return x >= rowWidth - 90 && x < rowWidth - 10; }

    TPaintBox* PBFiles;
    TPaintBox* PBFolders;
    TPaintBox* PBSpace;
    QLabel* LBSize;
    QListView* LBFiles;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void EntriesChanged();

    QPointer<QWidget> FOwnerForm;
    QString FDevicePnpId;
    QString FKoujiName;
    bool FIsTarvisolPad3 = false;
    TCountChangedProc FOnCountChanged;
    std::optional<int64_t> FDeviceDiskSize;
    std::optional<int64_t> FDeviceFreeSpace;
    QPointer<TDeviceStorageAnalizer> FAnalizer;
    TPdfEntryList FEntries;
    TPdfEntryModel* FModel;
    QImage FFilesN, FFilesD, FFoldersN, FFoldersD;
    TBtnStates FFilesStates, FFoldersStates;
};

// The rows of the drawing tree: folders and drawings below an expanded root.
struct TPdfTreeRow {
    TPDFFolder* Folder = nullptr;   // a folder row
    TPDFImportItem* Item = nullptr; // a drawing row
    int Level = 0;                  // 0: directly in the root
};
// Inserts a folder's contents below its row (at the top for the root, ARow
// -1): child folders, then drawings, each by name without regard to case; an
// expanded child is expanded at once below its own row.
void ExpandTreeRows(std::vector<TPdfTreeRow>& ARows, int ARow, TPDFFolder& AFolder, int ALevel);
// Removes the rows of the folder's contents below its row, grandchildren included.
void CollapseTreeRows(std::vector<TPdfTreeRow>& ARows, int ARow);

class TPdfTreeModel;

class TSelectImportPdfFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = 60;
    static constexpr int Indent = 16;
    static constexpr int LevelIndent = 50;

    explicit TSelectImportPdfFrame(QWidget* parent);
    TPDFFolder* RootPdfFolder() const { return FRoot; }
    void SetRootPdfFolder(TPDFFolder* Value);
    void SetOnSelectChanged(std::function<void(QObject*)> Value) { FOnSelectChanged = std::move(Value); }
    const std::vector<TPdfTreeRow>& Rows() const;

    // What a double click and a click on the check mark do.
    void ToggleExpanded(int ARow);
    void ToggleSelected(int ARow);
    static int RowIndent(const TPdfTreeRow& ARow) { return Indent + LevelIndent * ARow.Level; }

    QListView* LBPdf;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TPDFFolder* FRoot = nullptr;
    TPdfTreeModel* FModel;
    std::function<void(QObject*)> FOnSelectChanged;
};

class TSelectDestFolderFrame : public QWidget {
    Q_OBJECT
public:
    using TFolderChangedProc = std::function<void(QObject* Sender, const QString& AFolderPath)>;
    static inline const QString SelectCaption = QStringLiteral("図面を保存するフォルダを選択してください。");

    explicit TSelectDestFolderFrame(QWidget* parent);
    QString DestFolderPath() const { return EditFolder->text(); }
    // Empty shows the user's pictures folder.
    void SetDestFolderPath(const QString& Value);
    void SetOnFolderChanged(TFolderChangedProc Value) { FOnFolderChanged = std::move(Value); }
    void SelectFolder();

    QLabel* LabelCaption;
    QLineEdit* EditFolder;
    TPaintBox* PBSelectFolder;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TFolderChangedProc FOnFolderChanged;
    QImage FBtnN, FBtnD;
    bool FDown = false;
};

class TFinishedRegistPDFFrame : public QWidget {
    Q_OBJECT
public:
    explicit TFinishedRegistPDFFrame(QWidget* parent);
    QString InfoText() const;
    void SetInfoText(const QString& Value);

    TPageTextLabel* LBInfo;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
