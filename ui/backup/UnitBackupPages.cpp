/*
 * Builds the backup wizard's pages: the action choice, the list of stations, the list of restore
 * points and the closing message. The station page starts its search while it is constructed; the
 * restore-point page starts one when it is given a station name, so its IsPad3 must be set before
 * that. Search reports add rows, set the status line's text and, on the station page, run the
 * loading animation. A row click goes from the list's OnClick to the page's FOnSelect, with the
 * value read from the selected row. Restore-point rows hold plain pointers to data that FDatas
 * owns.
 */
#include "ui/backup/UnitBackupPages.h"

#include "ui/UnitSkinResources.h"

#include "Image/UnitPngImage.h"
#include "padlink/UnitTarvStationDataFinder.h"
#include "padlink/UnitTarvStationMaster.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/DateUtils.h"

#include <QPainter>
#include <QStyleOptionViewItem>

namespace {

constexpr int ListFontPixels = 22;
constexpr int StatusFontPixels = 18;
constexpr int SerialRightGap = 32;
constexpr int FinishedSideMargin = 32;

// Changes just WindowText, the role a QLabel paints its text with; the other colours are kept from
// the widget's own palette.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Appends a row and keeps the user's selection.
void AppendRow(TCheckListView* list, TNamedObjectListModel::TRow row) {
    // SetRows takes a whole new list, so the chosen row is read first and chosen again afterwards.
    // The new row goes to the end, so the number still means the same row: with row 2 of five
    // selected, a sixth arrives and row 2 is selected again.
    const int selected = list->SelectedRow();
    std::vector<TNamedObjectListModel::TRow> rows = list->Rows()->Rows();
    rows.push_back(std::move(row));
    list->Rows()->SetRows(std::move(rows));
    if (selected >= 0)
        list->SelectRow(selected);
}

// A restore point's row: its time as the row's text, its serial right-aligned.
class TRestorePointDelegate : public TCheckRowDelegate {
public:
    explicit TRestorePointDelegate(TCheckListView* list)
        : TCheckRowDelegate(list, BackupPages::RowHeight, false), FList(list) {}

    // Paints in three steps: the whole row without text, which carries the focus state, then the
    // time in a rectangle cut short on the right, then the serial in the space left free. The
    // painter is saved and restored because its font and pen are changed.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto& rows = FList->Rows()->Rows();
        // An index outside the current rows goes to the base class, because the row's Object is
        // read below.
        if (index.row() < 0 || size_t(index.row()) >= rows.size()) {
            TCheckRowDelegate::paint(painter, option, index);
            return;
        }
        // Rows given to this list must carry a TTarvStationData in Object, as the ones
        // SetStationName adds do; the cast does not check it.
        const auto* data = static_cast<const TTarvStationData*>(rows[size_t(index.row())].Object);
        const bool chosen = option.state.testFlag(QStyle::State_Selected);
        painter->save();
        painter->setFont(option.font);
        const QString serial = data->PadSerial();
        const int serialWidth = painter->fontMetrics().horizontalAdvance(serial);
        // The time's text ends before the serial begins.
        QRect timeRect = option.rect;
        // For a row from 0 to 599 and a serial 100 pixels wide, the time ends at 599 - 32 - 100 -
        // 32 = 435. The serial is drawn from 468 to 567, which leaves 32 pixels on both sides of
        // it.
        timeRect.setRight(option.rect.right() - SerialRightGap - serialWidth - SerialRightGap);
        DrawCheckRow(*painter, option.rect, QString(), chosen, option.state.testFlag(QStyle::State_HasFocus),
                     Look());
        DrawCheckRow(*painter, timeRect, BackupPages::BackupTimeText(data->BackupDate()), chosen, false,
                     Look());
        painter->setPen(chosen ? Qt::black : Qt::white);
        const QRect serialRect(option.rect.left(), option.rect.top(), option.rect.width() - SerialRightGap,
                               option.rect.height());
        painter->drawText(serialRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, serial);
        painter->restore();
    }

private:
    const TCheckRowLook& Look() const {
        // The bitmaps are loaded at the first paint and kept, which is why FLook is mutable in a
        // const call. While both are still null, the next paint tries again.
        if (FLook.CheckOn.isNull() && FLook.CheckOff.isNull()) {
            FLook.ListColor = BgrColor(PageColor::ListBackground);
            FLook.CheckOn = TryLoadBitmap(QStringLiteral("CHECK_S_IMAGE"));
            FLook.CheckOff = TryLoadBitmap(QStringLiteral("CHECK_N_IMAGE"));
        }
        return FLook;
    }

    TCheckListView* FList;
    mutable TCheckRowLook FLook;
};

} // namespace

QString BackupPages::BackupTimeText(double ADateTime) {
    return FormatDateTime(u"yyyy/mm/dd hh:nn:ss", ADateTime);
}

QString BackupPages::RestorePointText(const TTarvStationData& AData) {
    return QStringLiteral("%1 (%2)").arg(BackupTimeText(AData.BackupDate()), AData.PadSerial());
}

TSearchStatusPanel::TSearchStatusPanel(QWidget* parent, bool WithRetryButton)
    : QWidget(parent), LBStatus(new QLabel(BackupPages::Searching, this)) {
    setFixedHeight(BackupPages::StatusHeight);
    LBStatus->setTextFormat(Qt::PlainText);
    LBStatus->setFont(UiFontPx(StatusFontPixels));
    LBStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SetTextColour(LBStatus, Qt::white);
    if (WithRetryButton) {
        BtnRetry = new QPushButton(BackupPages::RetryCaption, this);
        BtnRetry->hide();
        BtnRetry->setEnabled(false);
    }
}

void TSearchStatusPanel::SetText(const QString& AText) {
    LBStatus->setText(AText);
}

void TSearchStatusPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    constexpr int ButtonWidth = 120;
    LBStatus->setGeometry(16, 0, qMax(0, width() - 32 - (BtnRetry ? ButtonWidth : 0)), height());
    if (BtnRetry)
        BtnRetry->setGeometry(width() - ButtonWidth - 8, 8, ButtonWidth, height() - 16);
}

// --- action page ---------------------------------------------------------

TSelectActionFrame::TSelectActionFrame(QWidget* parent)
    : QWidget(parent), LBAction(new TCheckListView(this, BackupPages::RowHeight, false)) {
    setFont(UiFontPx(ListFontPixels));
    LBAction->setFont(font());
    // The order matters: BackupActionType and SetBackupActionType take row 0 for the backup and
    // row 1 for the restore.
    LBAction->Rows()->SetRows({{BackupPages::BackupItem, nullptr}, {BackupPages::RestoreItem, nullptr}});
    LBAction->OnClick = [this] {
        if (FOnSelect)
            FOnSelect(this, BackupActionType());
    };
}

TBackupActionType TSelectActionFrame::BackupActionType() const {
    switch (LBAction->SelectedRow()) {
    case 0:
        return TBackupActionType::batBackup;
    case 1:
        return TBackupActionType::batRestore;
    default:
        return TBackupActionType::batNone;
    }
}

void TSelectActionFrame::SetBackupActionType(TBackupActionType Value) {
    // batNone gives row -1, so that no row is selected.
    LBAction->SelectRow(Value == TBackupActionType::batBackup    ? 0
                        : Value == TBackupActionType::batRestore ? 1
                                                                 : -1);
}

void TSelectActionFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LBAction->setGeometry(rect());
}

// --- station page --------------------------------------------------------

TSelectStationFrame::TSelectStationFrame(QWidget* parent)
    : QWidget(parent), LBStations(new TCheckListView(this, BackupPages::RowHeight, false)),
      PanelStatus(new TSearchStatusPanel(this, true)), LoadingTimer(new QTimer(this)),
      FMaster(std::make_unique<TTarvStationMaster>()), FLoadingBox(new TPaintBox(LBStations->viewport())) {
    setFont(UiFontPx(ListFontPixels));
    LBStations->setFont(font());
    LBStations->OnClick = [this] {
        if (FOnSelect)
            FOnSelect(this, StationName());
    };
    LoadingTimer->setInterval(BackupPages::LoadingIntervalMs);
    connect(LoadingTimer, &QTimer::timeout, this, [this] { LoadingTick(); });
    // The box lies over the middle of the list; clicks on it must still reach the rows below.
    FLoadingBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    FLoadingBox->resize(BackupPages::LoadingSide, BackupPages::LoadingSide);
    FLoadingBox->hide();
    FLoadingBox->OnPaint = [this](QPainter& painter) {
        DrawLoadingFramePng(painter, FLoadingBox->rect(), FLoadingFrame);
    };
    // Kept as a plain pointer so that the callback can tell its own master's reports from others
    // by comparing addresses.
    TTarvStationMaster* master = FMaster.get();
    FMaster->SearchStations(true, [this, master](QObject* Sender, TTarvStationMaster::TSearchCallbackType sct,
                                                 int32_t, TTarvStation* AStation) {
        if (Sender != master)
            return;
        using T = TTarvStationMaster::TSearchCallbackType;
        switch (sct) {
        case T::sctStarted:
            PanelStatus->SetText(BackupPages::StationSearchStarted);
            StartLoading();
            break;
        case T::sctFound:
            // A station reported twice under one name gets one row, and a found report without a
            // station adds nothing.
            if (AStation && LBStations->Rows()->FindName(AStation->ServerName()) < 0)
                AppendRow(LBStations, {AStation->ServerName(), nullptr});
            break;
        case T::sctFinished:
            PanelStatus->SetText(BackupPages::SearchFinished);
            StopLoading();
            break;
        case T::sctAborted:
            PanelStatus->SetText(BackupPages::SearchAborted);
            StopLoading();
            break;
        case T::sctFailed:
            PanelStatus->SetText(BackupPages::SearchFailed);
            StopLoading();
            break;
        case T::sctInterim:
            break;
        }
    });
}

TSelectStationFrame::~TSelectStationFrame() {
    // The search is ended here, while the list, the status line and the loading box that its
    // reports touch still exist.
    LoadingTimer->stop();
    FMaster->AbortSearchStations();
    FMaster.reset();
}

QString TSelectStationFrame::StationName() const {
    const int row = LBStations->SelectedRow();
    // With no row selected the name is null, and the row number is not used as an index.
    return row < 0 ? QString() : LBStations->Rows()->Rows()[size_t(row)].Name;
}

void TSelectStationFrame::SetStationName(const QString& Value) {
    // A name that is not in the list gives a negative row, which clears the selection.
    LBStations->SelectRow(LBStations->Rows()->FindName(Value));
}

void TSelectStationFrame::StartLoading() {
    FLoadingFrame = 0;
    FLoadingBox->show();
    FLoadingBox->raise();
    LoadingTimer->start();
}

void TSelectStationFrame::StopLoading() {
    LoadingTimer->stop();
    FLoadingBox->hide();
    LBStations->viewport()->update();
}

void TSelectStationFrame::LoadingTick() {
    // A tick just advances the frame number and asks for a repaint; the picture is drawn by the
    // OnPaint handler set in the constructor, from the same number.
    ++FLoadingFrame;
    FLoadingBox->update();
}

void TSelectStationFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The status line keeps 49 pixels at the bottom: a page 600 high gives the list 551 and puts
    // the status line at 551. A page lower than 49 gives the list height 0 rather than a negative
    // one.
    LBStations->setGeometry(0, 0, width(), qMax(0, height() - BackupPages::StatusHeight));
    PanelStatus->setGeometry(0, height() - BackupPages::StatusHeight, width(), BackupPages::StatusHeight);
    // Read after the list has its new geometry, since the box is centred in the viewport: 800 wide
    // puts it at (800 - 96) / 2 = 352.
    const QSize area = LBStations->viewport()->size();
    FLoadingBox->move((area.width() - BackupPages::LoadingSide) / 2,
                      (area.height() - BackupPages::LoadingSide) / 2);
}

// --- restore-point page --------------------------------------------------

TSelectRestoreDataFrame::TSelectRestoreDataFrame(QWidget* parent)
    : QWidget(parent), LBRestoreDatas(new TCheckListView(this, BackupPages::RowHeight, false)),
      PanelStatus(new TSearchStatusPanel(this, false)) {
    setFont(UiFontPx(ListFontPixels));
    LBRestoreDatas->setFont(font());
    LBRestoreDatas->setItemDelegate(new TRestorePointDelegate(LBRestoreDatas));
    LBRestoreDatas->OnClick = [this] { Report(); };
}

TSelectRestoreDataFrame::~TSelectRestoreDataFrame() {
    // The finder ends on its own and reports nothing more here.
    if (TTarvStationDataFinder* finder = FFinder)
        finder->Abandon();
    FFinder.clear();
}

void TSelectRestoreDataFrame::SetStationName(const QString& Value) {
    if (Value.compare(FStationName, Qt::CaseInsensitive) == 0)
        return;
    FStationName = Value;
    if (FFinder)
        return;
    auto* finder = new TTarvStationDataFinder(this);
    // Set before start(), because the callback drops reports whose sender is not FFinder. The
    // name, IsPad3 and the callbacks are likewise handed over before the thread runs.
    FFinder = finder;
    finder->SetStationName(Value);
    finder->SetIsPad3(FIsPad3);
    finder->SetFreeOnTerminate(true);
    finder->SetCallback([this](TTarvStationDataFinder* Sender, TTarvStationDataFinder::TCallbackType ct,
                               std::unique_ptr<TTarvStationData> AData) {
        if (Sender != FFinder)
            return;
        using T = TTarvStationDataFinder::TCallbackType;
        switch (ct) {
        case T::ctStarted:
            PanelStatus->SetText(BackupPages::DataSearchStarted);
            PanelStatus->show();
            break;
        case T::ctFound:
            if (AData) {
                const QString text = BackupPages::RestorePointText(*AData);
                if (LBRestoreDatas->Rows()->FindName(text) < 0) {
                    // The row takes the plain pointer before AData is moved into FDatas; moving
                    // the unique_ptr leaves the object where it is, so the pointer stays good. A
                    // point whose text is already listed is not moved, and its data is freed when
                    // the callback returns.
                    AppendRow(LBRestoreDatas, {text, AData.get()});
                    FDatas.push_back(std::move(AData));
                }
            }
            break;
        case T::ctAborted:
        case T::ctFailed:
        case T::ctFinished:
            // The panel is visible during the search and hidden after any of the three endings, so
            // the list then gets the whole page.
            PanelStatus->SetText(ct == T::ctAborted  ? BackupPages::SearchAborted
                                 : ct == T::ctFailed ? BackupPages::SearchFailed
                                                     : BackupPages::SearchFinished);
            PanelStatus->hide();
            break;
        }
        LBRestoreDatas->viewport()->update();
        // Showing or hiding the panel changes the list's height but sends this page no resize
        // event, so the layout is run by hand. Null is fine because this override does not use its
        // argument.
        resizeEvent(nullptr);
    });
    // The finder frees itself at the end, so the field is cleared here; that also makes
    // Searching() false.
    finder->SetOnTerminate([this](TThread* Sender) {
        if (Sender == FFinder)
            FFinder.clear();
    });
    finder->start();
}

std::vector<const TTarvStationData*> TSelectRestoreDataFrame::Points() const {
    std::vector<const TTarvStationData*> points;
    for (const auto& row : LBRestoreDatas->Rows()->Rows())
        points.push_back(static_cast<const TTarvStationData*>(row.Object));
    return points;
}

void TSelectRestoreDataFrame::SelectDirectory(const QString& ADirectoryPath) {
    int found = -1;
    const auto points = Points();
    // The loop runs to the end, so the last of several equal paths wins. Without a match found
    // stays -1, and Report then hands out a null path.
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i]->DirectoryPath() == ADirectoryPath)
            found = int(i);
    LBRestoreDatas->SelectRow(found);
    Report();
}

void TSelectRestoreDataFrame::Report() {
    if (!FOnSelect)
        return;
    const int row = LBRestoreDatas->SelectedRow();
    // Points() follows the order of the list's rows, so the selected row's number is also the
    // index of its point.
    const auto points = Points();
    FOnSelect(this, row < 0 ? QString() : points[size_t(row)]->DirectoryPath());
}

void TSelectRestoreDataFrame::resizeEvent(QResizeEvent*) {
    // isVisibleTo(this) asks whether the panel itself was hidden, even while the page is not on
    // the screen yet, where isVisible() would be false. A page 600 high gives the list 551 with
    // the panel and 600 without it.
    const int status = PanelStatus->isVisibleTo(this) ? BackupPages::StatusHeight : 0;
    LBRestoreDatas->setGeometry(0, 0, width(), qMax(0, height() - status));
    PanelStatus->setGeometry(0, height() - BackupPages::StatusHeight, width(), BackupPages::StatusHeight);
    LBRestoreDatas->viewport()->update();
}

TBackupFinishedFrame::TBackupFinishedFrame(QWidget* parent) : QWidget(parent), LBMessage(new QLabel(this)) {
    LBMessage->setTextFormat(Qt::PlainText);
    LBMessage->setWordWrap(true);
    LBMessage->setAlignment(Qt::AlignCenter);
    LBMessage->setFont(UiFontPx(ListFontPixels));
    SetTextColour(LBMessage, Qt::white);
}

void TBackupFinishedFrame::SetText(const QString& AText) {
    LBMessage->setText(DisplayText(AText));
}

void TBackupFinishedFrame::resizeEvent(QResizeEvent*) {
    // A page 800 wide leaves the message 800 - 2 * 32 = 736 pixels to wrap in.
    LBMessage->setGeometry(FinishedSideMargin, 0, qMax(0, width() - 2 * FinishedSideMargin), height());
}
