/*
 * Holds the pages of the PDF transfer wizard and the list of drawings chosen for export. Paths
 * picked on the file page are checked as a batch, then kept in a sorted list, from which the row
 * delegate paints and from which the export items with their tablet paths are built. The import
 * page flattens a folder tree into rows that carry a level, while the open and ticked states stay
 * in the tree itself. Both list models show data that is changed outside them, so a change to the
 * rows has to be followed by a model reset. The pages tell their owner about choices through
 * callbacks.
 */
#include "ui/pdf/UnitRegistPDFPages.h"

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/pages/UnitPageDrawing.h"
#include "ui/pdf/UnitAddAnyPdfForm.h"

#include "WPD/WPDStorage.h"
#include "foundation/UnitAppConfig.h"
#include "padlink/UnitDeviceStorageAnalizer.h"
#include "platform/SpecialFolders.h"

#include <QAbstractListModel>
#include <QDirIterator>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <utility>

namespace {

// Lengths here count UTF-16 units, as QString does. A path of 259 units passes and one of 260 is
// refused.
constexpr int MaxPcPath = 259;
constexpr int MaxNameLength = 255; // a name must be shorter
// Counted in UTF-8 bytes, not characters: a kanji usually takes 3 bytes, so about 340 of them fill
// the limit.
constexpr int MaxPadPathBytes = 1022;
const QColor RowGrey(238, 238, 238);
const QColor TextGrey(32, 32, 32);
const QColor UsedOrange(255, 128, 0);
const QString RemoveMark = QStringLiteral("x");
constexpr int RemoveStrip = 80; // the row's last pixels, where the mark stands
// Shared by the file pages of this process, so a later page opens its dialog where the previous
// one left off. Empty until files have been chosen once.
QString gLastFileFolder;

// Gives an empty string for a path that ends in a slash, which is why callers strip the trailing
// delimiter of a chosen path first.
QString LastComponent(const QString& APath) {
    return QFileInfo(APath).fileName();
}

QString WithoutTrailingDelimiter(QString APath) {
    // The size test keeps a lone "/" from being cut down to an empty path.
    while (APath.size() > 1 && APath.endsWith(u'/'))
        APath.chop(1);
    return APath;
}

// Files first, then by name, then by path, without regard to case.
int CompareEntries(const TPdfEntry& A, const TPdfEntry& B) {
    // The result is 0 only when type, name and path all agree apart from case. Add relies on that
    // to spot duplicates, and its binary search relies on this same order, so a change here
    // affects both.
    if (A.ItemType != B.ItemType)
        return A.ItemType == TPdfEntry::TType::ilitFile ? -1 : 1;
    if (const int byName = A.Name.compare(B.Name, Qt::CaseInsensitive))
        return byName;
    return A.Path.compare(B.Path, Qt::CaseInsensitive);
}

// The tablet path of a folder's PDF from the folder's parent: its PC names,
// each made a plain name (a backslash inside a PC name would split it into
// folders on the tablet), joined by backslashes.
QString PadPathFromParent(const QString& AFolder, const QString& APdf) {
    // AFolder must have no trailing slash and must be the start of APdf, because the +1 below
    // skips exactly the one separator. For the folder "C:/a/b" and the PDF "C:/a/b/c/d.pdf" the
    // names are b, c and d.pdf, giving "b\c\d.pdf".
    QStringList names{LastComponent(AFolder)};
    names << APdf.mid(AFolder.size() + 1).split(u'/');
    for (QString& name : names)
        name = TWPDStorage::PlainFileName(name);
    return names.join(u'\\');
}

// Returns an empty string when the path fits, otherwise the reason. The path is measured in UTF-8
// bytes and the name in UTF-16 units: 1022 bytes and 254 units still pass.
QString CheckPadPath(const QString& APadPath, const QString& AFileName) {
    if (APadPath.toUtf8().size() > MaxPadPathBytes || AFileName.size() >= MaxNameLength)
        return QStringLiteral("pad path is too long.");
    return QString();
}

// The PC side of the check, with the same convention: an empty result means the path is accepted.
QString CheckPcPdf(const QString& APdf) {
    if (APdf.size() > MaxPcPath || LastComponent(APdf).size() >= MaxNameLength)
        return QStringLiteral("pdf path is too long.");
    return QString();
}

} // namespace

// Steps of 1024 with one decimal from KB upwards: 1023 stays in bytes, 1536 becomes "1.5KB" and
// 1610612736 becomes "1.5GB".
QString FormatDataSize(int64_t ASize) {
    if (ASize < 1024)
        return QStringLiteral("%1バイト").arg(ASize);
    if (ASize < 1048576)
        return QString::number(double(ASize) / 1024, 'f', 1) + QStringLiteral("KB");
    if (ASize < 1073741824)
        return QString::number(double(ASize) / 1048576, 'f', 1) + QStringLiteral("MB");
    return QString::number(double(ASize) / 1073741824, 'f', 1) + QStringLiteral("GB");
}

QStringList SearchPDF(const QString& AFolder) {
    QStringList found;
    // Hidden and system files count as drawings too, while symbolic links are left out. The paths
    // found begin with AFolder as it was passed in, which PadPathFromParent needs to cut the
    // folder off again.
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(u".pdf", Qt::CaseInsensitive))
            found << path;
    }
    // The iterator promises no order, so sorting makes the check, the sizes and the export run
    // through a folder's files in a repeatable order.
    found.sort(Qt::CaseInsensitive);
    return found;
}

// --- the entry list ------------------------------------------------------

QString TPdfEntryList::CheckPaths(const QStringList& APaths, const QString& AKoujiName) {
    // The tablet folder of the kouji counts towards the path limit, so the same files may fit
    // under a short kouji name and be refused under a long one.
    const QString prefix = PadPrefix + GetPadKoujiFolderName(AKoujiName) + u'\\';
    for (const QString& raw : APaths) {
        const QString path = WithoutTrailingDelimiter(raw);
        // Tested for folders as well, before their contents are searched.
        if (path.size() > MaxPcPath)
            return QStringLiteral("source path is too long.");
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder is judged by the PDFs inside it, at whatever depth. One without PDFs
            // passes, and the first PDF that does not fit ends the check with its reason.
            for (const QString& pdf : SearchPDF(path)) {
                QString reason = CheckPcPdf(pdf);
                if (reason.isEmpty())
                    reason = CheckPadPath(prefix + PadPathFromParent(path, pdf), LastComponent(pdf));
                if (!reason.isEmpty())
                    return reason;
            }
        } else if (info.isFile()) {
            QString reason = CheckPcPdf(path);
            if (reason.isEmpty())
                reason = CheckPadPath(prefix + LastComponent(path), LastComponent(path));
            if (!reason.isEmpty())
                return reason;
        }
    }
    // A path that is neither a file nor a folder gives no reason either; Add skips it later.
    return QString();
}

bool TPdfEntryList::Add(const QStringList& APaths, const QString& AKoujiName) {
    if (APaths.isEmpty())
        return true;
    // The whole batch is checked before the list is touched, so one path that is too long refuses
    // the call and leaves the entries as they were.
    if (!CheckPaths(APaths, AKoujiName).isEmpty())
        return false;
    for (const QString& raw : APaths) {
        const QString path = WithoutTrailingDelimiter(raw);
        const QFileInfo info(path);
        TPdfEntry entry;
        entry.Path = path;
        entry.Name = info.fileName();
        if (info.isFile()) {
            entry.Size = info.size();
        } else if (info.isDir()) {
            entry.ItemType = TPdfEntry::TType::ilitFolder;
            // The folder's contents are fixed at this moment. The size below and the later export
            // lists use this snapshot, so PDFs put into the folder afterwards are not picked up.
            entry.Files = SearchPDF(path);
            for (const QString& pdf : entry.Files)
                entry.Size += QFileInfo(pdf).size();
        } else {
            // Such a path is dropped without making the call fail: the result stays true and the
            // remaining paths are still added.
            continue;
        }
        // Finds the first entry that does not sort before the new one. Inserting there keeps the
        // list in CompareEntries order, and an equal entry, if there is one, stands at exactly
        // this place.
        const auto place =
            std::lower_bound(FEntries.begin(), FEntries.end(), entry,
                             [](const TPdfEntry& a, const TPdfEntry& b) { return CompareEntries(a, b) < 0; });
        // Choosing the same file or folder again is skipped. The path is part of the comparison,
        // so files of the same name from two different folders remain separate entries.
        if (place != FEntries.end() && CompareEntries(*place, entry) == 0)
            continue;
        // Nothing has changed the vector since the search, so the iterator is still valid here. It
        // is not used after the insertion, which may move the storage.
        FEntries.insert(place, std::move(entry));
    }
    return true;
}

void TPdfEntryList::Remove(int AIndex) {
    // An index outside the list is ignored.
    if (AIndex >= 0 && AIndex < int(FEntries.size()))
        FEntries.erase(FEntries.begin() + AIndex);
}

int TPdfEntryList::FileCount() const {
    int count = 0;
    for (const TPdfEntry& entry : FEntries)
        count += entry.FileCount();
    return count;
}

// Adds up the sizes measured when the entries were added; the disk is not read again.
int64_t TPdfEntryList::TotalFileSize() const {
    int64_t size = 0;
    for (const TPdfEntry& entry : FEntries)
        size += entry.Size;
    return size;
}

// Hands the caller new items it owns, one for each PDF. A single file goes by its plain name
// alone, whereas a PDF from a chosen folder keeps that folder and its subfolders in its tablet
// path. The PC path stays unchanged in both cases.
std::vector<std::unique_ptr<TPDFExportItem>> TPdfEntryList::ListupPDFExportItems() const {
    std::vector<std::unique_ptr<TPDFExportItem>> items;
    for (const TPdfEntry& entry : FEntries) {
        if (entry.ItemType == TPdfEntry::TType::ilitFile) {
            items.push_back(
                std::make_unique<TPDFExportItem>(entry.Path, TWPDStorage::PlainFileName(entry.Name)));
            continue;
        }
        for (const QString& pdf : entry.Files)
            items.push_back(std::make_unique<TPDFExportItem>(pdf, PadPathFromParent(entry.Path, pdf)));
    }
    return items;
}

// Gives the PC paths in the same order as the export items: files first, then the contents of the
// folders.
QStringList TPdfEntryList::ListupPDFFiles() const {
    QStringList files;
    for (const TPdfEntry& entry : FEntries) {
        if (entry.ItemType == TPdfEntry::TType::ilitFile)
            files << entry.Path;
        else
            files << entry.Files;
    }
    return files;
}

// --- action page ---------------------------------------------------------

TSelectPDFActionFrame::TSelectPDFActionFrame(QWidget* parent)
    : QWidget(parent), PBExport(new TPaintBox(this)), PBImport(new TPaintBox(this)),
      FExportN(TryLoadBitmap(QStringLiteral("PDF_EXPORT_N"))),
      FExportS(TryLoadBitmap(QStringLiteral("PDF_EXPORT_S"))),
      FImportN(TryLoadBitmap(QStringLiteral("PDF_IMPORT_N"))),
      FImportS(TryLoadBitmap(QStringLiteral("PDF_IMPORT_S"))) {
    setFont(UiFontPx(22));
    PBExport->resize(FExportN.size());
    PBImport->resize(FImportN.size());
    struct TButton {
        TPaintBox* Box;
        // A reference to the frame's own flag. The handlers below capture the member through it
        // and not the temporary table, so they stay valid after the loop has ended.
        bool& Down;
        TPdfActionType Type;
    };
    for (const TButton& b : {TButton{PBExport, FExportDown, TPdfActionType::patExport},
                             TButton{PBImport, FImportDown, TPdfActionType::patImport}}) {
        b.Box->setCursor(Qt::PointingHandCursor);
        // The type is copied into the handler because b is gone by the time the box paints or is
        // clicked.
        b.Box->OnPaint = [this, type = b.Type](QPainter& painter) { PaintButton(painter, type); };
        b.Box->OnMouseDown = [box = b.Box, &down = b.Down] {
            down = true;
            box->update();
        };
        b.Box->OnMouseUp = [box = b.Box, &down = b.Down] {
            down = false;
            box->update();
        };
        b.Box->OnClick = [this, type = b.Type] { SetActionType(type); };
    }
    // Captions stand below the pictures; the boxes reach down to them.
    for (TPaintBox* box : {PBExport, PBImport})
        box->resize(qMax(box->width(), 260), qMax(box->height(), 260) + 40);
}

void TSelectPDFActionFrame::PaintButton(QPainter& painter, TPdfActionType AType) {
    const bool exporting = AType == TPdfActionType::patExport;
    const bool chosen = FActionType == AType;
    const QImage& picture = exporting ? (chosen ? FExportS : FExportN) : (chosen ? FImportS : FImportN);
    TPaintBox* box = exporting ? PBExport : PBImport;
    const bool down = exporting ? FExportDown : FImportDown;
    // A pressed button moves its picture one pixel right and down; the caption stays in place.
    const int shift = down ? 1 : 0;
    painter.drawImage((box->width() - picture.width()) / 2 + shift, shift, picture);
    painter.setFont(font());
    painter.setPen(Qt::white);
    // The caption strip starts at 260, the least picture height the constructor allows for, and
    // fills the 40 pixels it added below.
    painter.drawText(QRect(0, 260, box->width(), 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     exporting ? ExportCaption : ImportCaption);
}

// Stores the value before the callback runs, so the callback can already read the new choice. Both
// boxes are repainted because one may gain the chosen look while the other loses it. Setting the
// value already held calls back as well.
void TSelectPDFActionFrame::SetActionType(TPdfActionType Value) {
    FActionType = Value;
    PBExport->update();
    PBImport->update();
    if (FCallback)
        FCallback(this, Value);
}

void TSelectPDFActionFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button centres stand at three and seven tenths of the width: at 1000 pixels the unit is
    // 100 and the centres are 300 and 700.
    const int unit = width() / 10;
    // The picture height alone is centred, not the whole box, so the caption hangs below the
    // middle. The floor of 1 covers a picture that did not load.
    const int pictureHeight = qMax(FExportN.height(), 1);
    const int top = (height() - pictureHeight) / 2;
    PBExport->move(unit * 3 - PBExport->width() / 2, top);
    PBImport->move(unit * 7 - PBImport->width() / 2, top);
}

// --- file page -----------------------------------------------------------

class TPdfEntryModel : public QAbstractListModel {
public:
    // Keeps a reference to the page's entries, not a copy, so the rows are whatever the list holds
    // at that moment.
    TPdfEntryModel(QObject* parent, const TPdfEntryList& AEntries)
        : QAbstractListModel(parent), FEntries(AEntries) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(FEntries.Entries().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return {};
        return FEntries.Entries()[size_t(index.row())].Name;
    }
    // Makes the view read everything anew after the entries have changed. The view loses its
    // current row and its selection in the process.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    const TPdfEntryList& Entries() const { return FEntries; }

private:
    const TPdfEntryList& FEntries;
};

namespace {

class TPdfEntryDelegate : public QStyledItemDelegate {
public:
    // Takes the model by its own type because painting needs the size and type of the entry, while
    // the model's data gives only the name.
    TPdfEntryDelegate(QObject* parent, const TPdfEntryModel* AModel)
        : QStyledItemDelegate(parent), FModel(AModel), FFolder(TryLoadBitmap(QStringLiteral("PDF_FOLDER"))) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto& entries = FModel->Entries().Entries();
        // The entries change before the view hears of it, so a row past the end is simply not
        // drawn.
        if (index.row() >= int(entries.size()))
            return;
        const TPdfEntry& entry = entries[size_t(index.row())];
        const QRect r = option.rect;
        const bool isFile = entry.ItemType == TPdfEntry::TType::ilitFile;
        // The view hands the same painter to the rows one after another, so font and pen must be
        // put back at the end.
        painter->save();
        painter->fillRect(r, RowGrey);
        int x = r.left() + 20;
        if (!isFile && !FFolder.isNull()) {
            painter->drawImage(x, r.top() + (r.height() - FFolder.height()) / 2, FFolder);
            x += FFolder.width() + 16;
        }
        QFont font = UiFontPx(16);
        painter->setFont(font);
        painter->setPen(TextGrey);
        // Leaves the last 200 pixels to the size and the remove mark. The width is held at 0 or
        // more for a very narrow list, and a name that does not fit is cut with an ellipsis.
        const QRect nameRect(x, r.top(), qMax(0, r.right() - 200 - x), r.height());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(entry.Name, Qt::ElideRight, nameRect.width()));
        // The size is right aligned in 120 pixels that end just before the mark's strip: with a
        // right edge of 999 it covers 799 to 918, and the strip begins at 920. Folder rows show no
        // size.
        if (isFile)
            painter->drawText(QRect(r.right() - 200, r.top(), 120, r.height()),
                              Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                              FormatDataSize(entry.Size));
        QFont cross = UiFontPx(20);
        cross.setBold(isFile);
        painter->setFont(cross);
        // The mark's own ink is centred in its strip: "x" has no ascender, so
        // a centred line of text would sit it low, and a fixed raise makes it
        // stand above the name instead.
        const QRect ink = painter->fontMetrics().tightBoundingRect(RemoveMark);
        // QRect's right() is the last pixel inside the rectangle, so the +1 makes the strip end
        // exactly at the row's edge.
        const QRect strip(r.right() + 1 - RemoveStrip, r.top(), RemoveStrip, r.height());
        // This drawText takes the start of the baseline, and the ink rectangle is measured from
        // that point with a negative top. With an ink top of -10 and height of 10 in a row 60
        // high, the baseline comes to 25 + 10 = 35 and the ink fills 25 to 35.
        painter->drawText(QPoint(strip.left() + (strip.width() - ink.width()) / 2 - ink.left(),
                                 strip.top() + (strip.height() - ink.height()) / 2 - ink.top()),
                          RemoveMark);
        if (option.state.testFlag(QStyle::State_HasFocus))
            DrawFocusRect(*painter, r, RowGrey);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), TSelectPDFFrame::RowHeight};
    }

private:
    const TPdfEntryModel* FModel;
    QImage FFolder;
};

// A list that tells where a click landed. A click is a left press and its
// release on the same row; the second press of a double click is no click, as
// on the paint boxes, so a double click does not act twice (the first click
// may already have moved the rows).
class TClickList : public QListView {
public:
    using QListView::QListView;
    // The position is relative to the row's top left corner. Since that corner moves with
    // scrolling, handlers can compare it directly with the offsets used for painting.
    std::function<void(int row, QPoint pos)> OnRowClick;
    std::function<void(int row, QPoint pos)> OnRowDoubleClick;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QListView::mousePressEvent(event);
        if (event->button() == Qt::LeftButton) {
            const QModelIndex index = indexAt(event->position().toPoint());
            // A press on the empty area stores -1, which no valid row equals, so its release is
            // not a click.
            FPressedRow = index.isValid() ? index.row() : -1;
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QListView::mouseReleaseEvent(event);
        if (event->button() != Qt::LeftButton)
            return;
        // Reads and clears the pressed row in one step, so a press can complete at most one click.
        // It is cleared before the handler runs, which may change the rows.
        const int pressed = std::exchange(FPressedRow, -1);
        const QPoint pos = event->position().toPoint();
        const QModelIndex index = indexAt(pos);
        if (index.isValid() && index.row() == pressed && OnRowClick)
            OnRowClick(index.row(), pos - visualRect(index).topLeft());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Qt delivers the second press of a double click here and not to mousePressEvent. Clearing
        // the row leaves the release that follows with nothing to match.
        FPressedRow = -1;
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && OnRowDoubleClick)
            OnRowDoubleClick(index.row(), event->position().toPoint() - visualRect(index).topLeft());
    }

private:
    int FPressedRow = -1; // the row of a left press that a release may complete
};

void SetupList(QListView* list, const QColor& base) {
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view takes one size hint as valid for the whole list. Both delegates fit this, as their
    // hints do not depend on the row asked about.
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = list->palette();
    colours.setColor(QPalette::Base, base);
    list->setPalette(colours);
}

} // namespace

TSelectPDFFrame::TSelectPDFFrame(QWidget* parent)
    : QWidget(parent), PBFiles(new TPaintBox(this)), PBFolders(new TPaintBox(this)),
      PBSpace(new TPaintBox(this)), LBSize(new QLabel(QStringLiteral("空き容量"), this)),
      LBFiles(new TClickList(this)), FModel(new TPdfEntryModel(this, FEntries)),
      FFilesN(TryLoadBitmap(QStringLiteral("BTN_SELECT_PDF_N"))),
      FFilesD(TryLoadBitmap(QStringLiteral("BTN_SELECT_PDF_D"))),
      FFoldersN(TryLoadBitmap(QStringLiteral("BTN_ADD_ANY_PDF_N"))),
      FFoldersD(TryLoadBitmap(QStringLiteral("BTN_ADD_ANY_PDF_D"))) {
    setFont(UiFontPx(18));
    PBFiles->resize(FFilesN.size());
    PBFolders->resize(FFoldersN.size());
    // The two state sets follow the mouse for the painting below, which picks the pressed picture
    // from them.
    BindButtonStates(PBFiles, FFilesStates);
    BindButtonStates(PBFolders, FFoldersStates);
    PBFiles->setCursor(Qt::PointingHandCursor);
    PBFolders->setCursor(Qt::PointingHandCursor);
    PBFiles->OnPaint = [this](QPainter& p) {
        p.drawImage(0, 0, FFilesStates.Contains(TBtnState::bsDown) ? FFilesD : FFilesN);
    };
    PBFolders->OnPaint = [this](QPainter& p) {
        p.drawImage(0, 0, FFoldersStates.Contains(TBtnState::bsDown) ? FFoldersD : FFoldersN);
    };
    PBFiles->OnClick = [this] { SelectFiles(); };
    PBFolders->OnClick = [this] { SelectFolders(); };
    PBSpace->OnPaint = [this](QPainter& p) {
        // Draws nothing while the figures are unknown or not positive, which also keeps the
        // division below away from zero.
        if (!FDeviceDiskSize || !FDeviceFreeSpace || *FDeviceDiskSize <= 0 || *FDeviceFreeSpace <= 0)
            return;
        p.fillRect(PBSpace->rect(), QColor(192, 192, 192));
        // The orange part is the used share. With a capacity of 64 and 16 free it is 0.75, so a
        // bar 400 pixels wide gets 300 of orange; the 0.5 rounds to the nearest pixel.
        const double used = double(*FDeviceDiskSize - *FDeviceFreeSpace) / double(*FDeviceDiskSize);
        p.fillRect(QRect(0, 0, int(used * PBSpace->width() + 0.5), PBSpace->height()), UsedOrange);
    };
    LBSize->setTextFormat(Qt::PlainText);
    QPalette white = LBSize->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    LBSize->setPalette(white);
    SetupList(LBFiles, RowGrey);
    LBFiles->setModel(FModel);
    LBFiles->setItemDelegate(new TPdfEntryDelegate(LBFiles, FModel));
    // The cast holds because the constructor made this list as a TClickList. A click outside the
    // mark does nothing, and the viewport's width is used so that a vertical scroll bar does not
    // shift the mark's place.
    static_cast<TClickList*>(LBFiles)->OnRowClick = [this](int row, QPoint pos) {
        if (OnRemoveMark(pos.x(), LBFiles->viewport()->width()))
            RemoveEntry(row);
    };
}

TSelectPDFFrame::~TSelectPDFFrame() {
    // The analyzer's handler captures this frame, so an analyzer still held must be abandoned
    // before the frame goes away.
    if (TDeviceStorageAnalizer* analizer = FAnalizer)
        analizer->Abandon();
}

void TSelectPDFFrame::SetDevicePnpId(const QString& Value) {
    // Setting the same id again does not start another measurement. An empty id is stored, but
    // there is nothing to measure for it.
    if (Value == FDevicePnpId)
        return;
    FDevicePnpId = Value;
    if (Value.isEmpty() || FAnalizer)
        return;
    auto* analizer = new TDeviceStorageAnalizer(this);
    // Noted before the start, because the handler compares the ended thread with this pointer and
    // ignores one the page no longer holds.
    FAnalizer = analizer;
    analizer->SetDevicePnpId(Value);
    analizer->SetFreeOnTerminate(true);
    analizer->SetOnTerminate([this](TThread* Sender) {
        auto* ended = static_cast<TDeviceStorageAnalizer*>(Sender);
        if (ended != FAnalizer)
            return;
        FAnalizer.clear();
        // Figures of a storage that could not be read stay unknown.
        if (ended->StorageInfo().FDone) {
            // Both figures are set together. Until then the space bar stays empty and the label
            // keeps its text without a number.
            FDeviceFreeSpace = ended->StorageInfo().FFreeSpace;
            FDeviceDiskSize = ended->StorageInfo().FCapacity;
            LBSize->setText(QStringLiteral("空き容量：") + FormatDataSize(*FDeviceFreeSpace));
        }
        PBSpace->update();
    });
    analizer->start();
}

void TSelectPDFFrame::SelectFiles() {
    TOpenFileRequest request;
    request.Owner = this;
    request.Filter = QStringLiteral("PDFファイル (*.pdf)|*.pdf");
    request.InitialDir =
        gLastFileFolder.isEmpty() ? SpecialFolderPath(TSpecialFolder::MyPictures) : gLastFileFolder;
    request.MultiSelect = true;
    const QStringList files = StandardDialogs().OpenFiles(request);
    // An empty list means that the dialog gave no files; the remembered folder then stays as it
    // was.
    if (files.isEmpty())
        return;
    // Remembered before the paths are checked, so the next dialog opens here even if these files
    // are refused as too long.
    gLastFileFolder = QFileInfo(files.first()).absolutePath();
    AddPaths(files);
}

void TSelectPDFFrame::SelectFolders() {
    QWidget* owner = FOwnerForm ? FOwnerForm.data() : window();
    // The answer may arrive after this page has been deleted, so the handler holds a guarded
    // pointer and does nothing once it is empty.
    ShowAddAnyPdfForm(owner,
                      [self = QPointer<TSelectPDFFrame>(this)](QObject*, bool ret, const QStringList& files) {
                          if (self && ret)
                              self->AddPaths(files);
                      });
}

void TSelectPDFFrame::AddPaths(const QStringList& APaths) {
    if (APaths.isEmpty())
        return;
    // A refused batch leaves the entries untouched, so the message is shown and neither the view
    // nor the owner is notified.
    if (!FEntries.Add(APaths, FKoujiName)) {
        ShowConfirmDialog(FOwnerForm ? FOwnerForm.data() : window(), TPdfEntryList::PathTooLongText, true, 0,
                          {});
        return;
    }
    EntriesChanged();
}

void TSelectPDFFrame::RemoveEntry(int AIndex) {
    FEntries.Remove(AIndex);
    EntriesChanged();
}

// The view is brought up to date before the owner is told. The count passed is the number of rows,
// not of PDFs: a folder with 30 drawings counts as 1.
void TSelectPDFFrame::EntriesChanged() {
    FModel->Reset();
    if (FOnCountChanged)
        FOnCountChanged(this, int(FEntries.Entries().size()));
}

void TSelectPDFFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PBFiles->move(0, (TopPanelHeight - PBFiles->height()) / 2);
    PBFolders->move(width() - PBFolders->width(), (TopPanelHeight - PBFolders->height()) / 2);
    // The list takes what is left between the two panels, and no height at all when the window is
    // lower than both together.
    LBFiles->setGeometry(0, TopPanelHeight, width(), qMax(0, height() - TopPanelHeight - BottomPanelHeight));
    const int bottom = height() - BottomPanelHeight;
    LBSize->setGeometry(0, bottom + 8, 260, BottomPanelHeight - 16);
    PBSpace->setGeometry(270, bottom + 20, qMax(0, width() - 270), 20);
}

// --- drawing tree --------------------------------------------------------

void ExpandTreeRows(std::vector<TPdfTreeRow>& ARows, int ARow, TPDFFolder& AFolder, int ALevel) {
    // Inserts the direct contents of AFolder below row ARow at level ALevel, subfolders before
    // files. An ARow of -1 stands for a root without a row of its own, so its contents start at
    // index 0. The rows hold plain pointers into the tree and own nothing.
    std::vector<std::pair<QString, TPDFFolder*>> childs;
    std::vector<std::pair<QString, TPDFImportItem*>> items;
    AFolder.ListupChildNames(childs);
    AFolder.ListupItemNames(items);
    const auto byName = [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    };
    // The stable sort keeps the tree's own order among names that differ only in case.
    std::stable_sort(childs.begin(), childs.end(), byName);
    std::stable_sort(items.begin(), items.end(), byName);
    // The position is kept as an index, since each insertion may move the vector's storage and
    // invalidate iterators.
    size_t at = size_t(ARow + 1);
    for (const auto& [name, child] : childs) {
        ARows.insert(ARows.begin() + std::ptrdiff_t(at), TPdfTreeRow{child, nullptr, ALevel});
        // Taken after the child's own row is in, so the growth measured below is just its
        // descendants. A child at index 3 that brings in 4 rows moves the position to 3 + 1 + 4 =
        // 8.
        const size_t before = ARows.size();
        // A subfolder left open earlier opens again along with its parent, because collapsing the
        // parent removes rows but does not touch the flags inside.
        if (child->Expanded())
            ExpandTreeRows(ARows, int(at), *child, ALevel + 1);
        at += 1 + (ARows.size() - before);
    }
    for (const auto& [name, item] : items)
        ARows.insert(ARows.begin() + std::ptrdiff_t(at++), TPdfTreeRow{nullptr, item, ALevel});
}

void CollapseTreeRows(std::vector<TPdfTreeRow>& ARows, int ARow) {
    // The rows below a folder are the unbroken run with a higher level. For the levels 0, 1, 2, 1,
    // 0 and row 0 the scan stops at index 4 and rows 1 to 3 go. ARow must be a valid index; a
    // folder with nothing shown below it removes nothing.
    const int level = ARows[size_t(ARow)].Level;
    size_t end = size_t(ARow) + 1;
    while (end < ARows.size() && ARows[end].Level > level)
        ++end;
    ARows.erase(ARows.begin() + ARow + 1, ARows.begin() + std::ptrdiff_t(end));
}

class TPdfTreeModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(Rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
            return {};
        const TPdfTreeRow& row = Rows[size_t(index.row())];
        // ExpandTreeRows sets exactly one of the two pointers in a row, so a row without a folder
        // has an item.
        return row.Folder ? row.Folder->FolderName() : row.Item->FileName();
    }
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    // The frame edits these rows directly and must call Reset afterwards, or the view goes on with
    // the old row count.
    std::vector<TPdfTreeRow> Rows;
};

namespace {

class TPdfTreeDelegate : public QStyledItemDelegate {
    // The least room a row keeps for its name.
    static constexpr int NameRoom = 240;

public:
    TPdfTreeDelegate(QObject* parent, const TPdfTreeModel* AModel)
        : QStyledItemDelegate(parent), FModel(AModel) {
        // The order matters, as the pictures are picked by index: 0 and 1 are the closed folder, 2
        // and 3 the open one, with the odd numbers for ticked rows, then 4 for the check on and 5
        // for it off.
        for (const char* name : {"PDF_FOLDER_CLOSE_N", "PDF_FOLDER_CLOSE_S", "PDF_FOLDER_OPEN_N",
                                 "PDF_FOLDER_OPEN_S", "PDF_CHECK_ON", "PDF_CHECK_OFF"})
            FPictures.push_back(TryLoadBitmap(QString::fromLatin1(name)));
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.row() >= int(FModel->Rows.size()))
            return;
        const TPdfTreeRow& row = FModel->Rows[size_t(index.row())];
        const QRect r = option.rect;
        // Both states are read from the tree while painting, so a changed tick needs a repaint but
        // no model reset.
        const bool selected = row.Folder ? row.Folder->Selected() : row.Item->Selected();
        painter->save();
        painter->fillRect(r, selected ? BgrColor(PageColor::Chosen) : BgrColor(PageColor::ListBackground));
        painter->setPen(selected ? Qt::black : Qt::white);
        painter->setFont(option.font);
        const QImage& check = FPictures[selected ? 4 : 5];
        int x = r.left() + TSelectImportPdfFrame::RowIndent(row);
        painter->drawImage(x, r.top() + (r.height() - check.height()) / 2, check);
        x += check.width() + 16;
        if (row.Folder) {
            // An open and ticked folder gives 2 + 1 = 3, a closed one without a tick gives 0.
            const QImage& folder = FPictures[(row.Folder->Expanded() ? 2 : 0) + (selected ? 1 : 0)];
            painter->drawImage(x, r.top() + (r.height() - folder.height()) / 2, folder);
            x += folder.width() + 16;
        }
        const QString text = row.Folder ? row.Folder->FolderName() : row.Item->FileName();
        const QRect textRect(x, r.top(), qMax(0, r.right() - x), r.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
        if (option.state.testFlag(QStyle::State_HasFocus))
            DrawFocusRect(*painter, r,
                          selected ? BgrColor(PageColor::Chosen) : BgrColor(PageColor::ListBackground));
        painter->restore();
    }
    // Every row as wide as the deepest one needs, so the list scrolls
    // sideways to it; the list stretches narrower rows to its width.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Goes through the whole row list for one hint, which stays cheap because uniform sizes
        // spare the view from asking for each row. With a check 30 wide and a folder picture 40
        // wide, a folder row needs its indent plus 46 + 56 + 240 pixels.
        int width = 0;
        for (const TPdfTreeRow& row : FModel->Rows) {
            const int pictures = FPictures[4].width() + 16 + (row.Folder ? FPictures[0].width() + 16 : 0);
            width = std::max(width, TSelectImportPdfFrame::RowIndent(row) + pictures + NameRoom);
        }
        return {width, TSelectImportPdfFrame::RowHeight};
    }
    // Lets the click test use the width of the painted check box instead of a number of its own.
    int CheckWidth() const { return FPictures[4].width(); }

private:
    const TPdfTreeModel* FModel;
    std::vector<QImage> FPictures;
};

} // namespace

TSelectImportPdfFrame::TSelectImportPdfFrame(QWidget* parent)
    : QWidget(parent), LBPdf(new TClickList(this)), FModel(new TPdfTreeModel(this)) {
    setFont(UiFontPx(22));
    LBPdf->setFont(font());
    // Has to come before the scroll bar policy below, since SetupList switches the horizontal bar
    // off.
    SetupList(LBPdf, BgrColor(PageColor::ListBackground));
    LBPdf->setModel(FModel);
    auto* delegate = new TPdfTreeDelegate(LBPdf, FModel);
    LBPdf->setItemDelegate(delegate);
    // Deep rows reach past the right edge; the list scrolls sideways to them.
    LBPdf->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LBPdf->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* list = static_cast<TClickList*>(LBPdf);
    list->OnRowClick = [this, delegate](int row, QPoint pos) {
        const int indent = RowIndent(FModel->Rows[size_t(row)]);
        // Only the check box toggles the tick: with an indent of 40 and a check 30 wide that is x
        // from 40 to 69. The least width of 1 keeps the test from being empty when the picture did
        // not load.
        if (pos.x() >= indent && pos.x() < indent + qMax(delegate->CheckWidth(), 1))
            ToggleSelected(row);
    };
    // Works on the whole width of the row. When it lands on the check box, the first click of the
    // pair has already toggled the tick.
    list->OnRowDoubleClick = [this](int row, QPoint) { ToggleExpanded(row); };
}

const std::vector<TPdfTreeRow>& TSelectImportPdfFrame::Rows() const {
    return FModel->Rows;
}

// The root gets no row; its contents stand at level 0, with subfolders opened as their flags say.
// Null empties the list. The rows point into the tree, so whoever frees it must first set another
// root or null here.
void TSelectImportPdfFrame::SetRootPdfFolder(TPDFFolder* Value) {
    FRoot = Value;
    FModel->Rows.clear();
    if (Value)
        ExpandTreeRows(FModel->Rows, -1, *Value, 0);
    FModel->Reset();
}

void TSelectImportPdfFrame::ToggleExpanded(int ARow) {
    if (ARow < 0 || ARow >= int(FModel->Rows.size()))
        return;
    // A copy and not a reference, because the insertions and removals below may move the rows or
    // their storage.
    TPdfTreeRow row = FModel->Rows[size_t(ARow)];
    if (!row.Folder)
        return;
    if (row.Folder->Expanded())
        CollapseTreeRows(FModel->Rows, ARow);
    else
        ExpandTreeRows(FModel->Rows, ARow, *row.Folder, row.Level + 1);
    // The flag is turned only after the rows are done, as the branch above depends on its old
    // value. It lives in the folder, so the open state is still there when the rows are built
    // anew.
    row.Folder->SetExpanded(!row.Folder->Expanded());
    // The rows change below the folder's row only; it keeps the focus the
    // reset would take from it.
    const bool hadCurrent = LBPdf->currentIndex().isValid();
    FModel->Reset();
    // ARow still names the same folder, since rows were added or removed only after it. NoUpdate
    // moves the current row without selecting it.
    if (hadCurrent)
        LBPdf->selectionModel()->setCurrentIndex(FModel->index(ARow), QItemSelectionModel::NoUpdate);
}

void TSelectImportPdfFrame::ToggleSelected(int ARow) {
    if (ARow < 0 || ARow >= int(FModel->Rows.size()))
        return;
    const TPdfTreeRow& row = FModel->Rows[size_t(ARow)];
    if (row.Folder)
        row.Folder->SetSelected(!row.Folder->Selected());
    else
        row.Item->SetSelected(!row.Item->Selected());
    // The whole viewport is repainted and not just this row, since a folder's tick may show on
    // other rows too.
    LBPdf->viewport()->update();
    if (FOnSelectChanged)
        FOnSelectChanged(this);
}

void TSelectImportPdfFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LBPdf->setGeometry(rect());
}

// --- destination page ----------------------------------------------------

TSelectDestFolderFrame::TSelectDestFolderFrame(QWidget* parent)
    : QWidget(parent), LabelCaption(new QLabel(QStringLiteral("フォルダパス"), this)),
      EditFolder(new QLineEdit(this)), PBSelectFolder(new TPaintBox(this)),
      FBtnN(TryLoadBitmap(QStringLiteral("BTN_SELECT_PDF_FOLDER_N"))),
      FBtnD(TryLoadBitmap(QStringLiteral("BTN_SELECT_PDF_FOLDER_D"))) {
    setFont(UiFontPx(20));
    QPalette white = LabelCaption->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    LabelCaption->setPalette(white);
    QPalette grey = EditFolder->palette();
    grey.setColor(QPalette::Text, QColor(102, 102, 102));
    EditFolder->setPalette(grey);
    PBSelectFolder->resize(FBtnN.size());
    PBSelectFolder->setCursor(Qt::PointingHandCursor);
    PBSelectFolder->OnPaint = [this](QPainter& p) { p.drawImage(0, 0, FDown ? FBtnD : FBtnN); };
    PBSelectFolder->OnMouseDown = [this] {
        FDown = true;
        PBSelectFolder->update();
    };
    PBSelectFolder->OnMouseUp = [this] {
        FDown = false;
        PBSelectFolder->update();
    };
    PBSelectFolder->OnClick = [this] { SelectFolder(); };
    // The single route by which the owner learns of a new folder. Typing, the dialog and
    // SetDestFolderPath all end in a changed text, while setting the text already shown reports
    // nothing.
    connect(EditFolder, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (FOnFolderChanged)
            FOnFolderChanged(this, text);
    });
}

void TSelectDestFolderFrame::SetDestFolderPath(const QString& Value) {
    // With no earlier destination the page starts from the user's pictures folder.
    EditFolder->setText(Value.isEmpty() ? SpecialFolderPath(TSpecialFolder::MyPictures) : Value);
}

void TSelectDestFolderFrame::SelectFolder() {
    // The dialog starts at whatever the edit holds, typed text included. An empty answer leaves
    // the edit as it is.
    const QString folder = SelectFolderDialog(this, SelectCaption, EditFolder->text());
    if (!folder.isEmpty())
        EditFolder->setText(folder);
}

void TSelectDestFolderFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LabelCaption->adjustSize();
    LabelCaption->move(64, (height() - LabelCaption->height()) / 2);
    PBSelectFolder->move(width() - 64 - PBSelectFolder->width(), (height() - PBSelectFolder->height()) / 2);
    // The edit fills the room between caption and button with a gap of 20 on both sides. At a
    // width of 1000 with a caption of 120 and a button of 100, it runs from 204 to 816 and is 612
    // wide. In a window too narrow for that its width becomes 0.
    const int left = LabelCaption->geometry().right() + 1 + 20;
    const int right = PBSelectFolder->x() - 20;
    const int editHeight = EditFolder->sizeHint().height();
    EditFolder->setGeometry(left, (height() - editHeight) / 2, qMax(0, right - left), editHeight);
}

// --- result page ---------------------------------------------------------

TFinishedRegistPDFFrame::TFinishedRegistPDFFrame(QWidget* parent)
    : QWidget(parent), LBInfo(new TPageTextLabel(this, QString())) {}

// Returns the text as shown, after DisplayText has been applied, which need not equal the value
// that was set.
QString TFinishedRegistPDFFrame::InfoText() const {
    return LBInfo->text();
}

void TFinishedRegistPDFFrame::SetInfoText(const QString& Value) {
    LBInfo->setText(DisplayText(Value));
    // A new text may need a different size, so the label is laid out again here and not just when
    // the page is resized.
    LBInfo->LayoutInPage(size());
}

void TFinishedRegistPDFFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LBInfo->LayoutInPage(size());
}
