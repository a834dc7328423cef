/*
 * Takes the path of a CSV file, typed into an edit box or picked in the open-file dialog. Both
 * ways, and SetCsvFilePath, end in the edit box, which is the only place the path is held; its
 * textChanged signal calls the owner's handler. The folder of a dialog choice goes into one static
 * string shared by the frames, and the next dialog starts from it.
 */
#include "ui/pages/UnitInportCsvTree.h"

#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/pages/UnitPageDrawing.h"

#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace {
// Returned by reference, so SetLastFolder writes straight into the static that LastFolder copies
// from.
QString& LastCsvFolder() {
    static QString folder;
    return folder;
}
} // namespace

QString InitialCsvFolder(const QString& ALastFolder, const QString& ADesktop) {
    if (!ALastFolder.isEmpty() && QFileInfo(ALastFolder).isDir())
        return ALastFolder;
    return ADesktop;
}

QString TInportCsvTreeFrame::LastFolder() {
    return LastCsvFolder();
}

void TInportCsvTreeFrame::SetLastFolder(const QString& Value) {
    LastCsvFolder() = Value;
}

TInportCsvTreeFrame::TInportCsvTreeFrame(QWidget* parent)
    : QWidget(parent), PBFrame(new TPaintBox(this)), EditPath(new QLineEdit(PBFrame)),
      PBOpen(new TPaintBox(this)), FOpenPicture(TryLoadBitmap(QStringLiteral("BTN_CSV_OPEN"))) {
    PBFrame->resize(FrameSize);
    PBFrame->OnPaint = [this](QPainter& painter) {
        painter.fillRect(PBFrame->rect(), Qt::white);
        painter.setPen(QColor(0x99, 0x99, 0x99));
        // A one-pixel outline is drawn one pixel wider and higher than its rectangle; without the
        // -1 the right and bottom edges would fall outside the box.
        painter.drawRect(PBFrame->rect().adjusted(0, 0, -1, -1));
    };
    EditPath->setGeometry(10, 2, FrameSize.width() - 20, FrameSize.height() - 4);
    EditPath->setFrame(false);
    EditPath->setFont(UiFontPt(20));
    EditPath->setAttribute(Qt::WA_InputMethodEnabled, false);
    QPalette colours = EditPath->palette();
    colours.setColor(QPalette::Text, Qt::black);
    colours.setColor(QPalette::Base, Qt::white);
    EditPath->setPalette(colours);
    connect(EditPath, &QLineEdit::textChanged, this, [this] {
        if (FOnPathChanged)
            FOnPathChanged(this);
    });
    // Without a picture nothing is painted, but the 40 x 40 area still takes clicks.
    PBOpen->resize(FOpenPicture.isNull() ? QSize(40, 40) : FOpenPicture.size());
    PBOpen->setCursor(Qt::PointingHandCursor);
    PBOpen->OnPaint = [this](QPainter& painter) { DrawPictureButton(painter, FOpenPicture, FOpenPressed); };
    PBOpen->OnMouseDown = [this] {
        FOpenPressed = true;
        PBOpen->update();
    };
    PBOpen->OnMouseUp = [this] {
        FOpenPressed = false;
        PBOpen->update();
    };
    PBOpen->OnClick = [this] { OpenButtonClick(); };
}

void TInportCsvTreeFrame::OpenButtonClick() {
    TOpenFileRequest request;
    request.Owner = window();
    request.Filter = Filter;
    request.InitialDir = InitialCsvFolder(LastFolder(), SpecialFolderPath(TSpecialFolder::Desktop));
    const QString chosen = OpenFileDialog(request);
    if (chosen.isEmpty())
        return;
    // Stored before setText, because that runs the path handler at once and the handler may ask
    // for LastFolder. Picking the same file again changes no text, so the handler is not called.
    SetLastFolder(QFileInfo(chosen).absolutePath());
    EditPath->setText(QDir::toNativeSeparators(chosen));
}

void TInportCsvTreeFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int total = PBFrame->width() + ButtonGap + PBOpen->width();
    // With a width of 1000 and a 40-pixel button the total is 692 + 32 + 40 = 764, so the box
    // starts at 118 and the button at 842.
    const int left = (width() - total) / 2;
    PBFrame->move(left, (height() - PBFrame->height()) / 2);
    PBOpen->move(left + PBFrame->width() + ButtonGap, (height() - PBOpen->height()) / 2);
}
