/*
 * Shows a notice with a button below it that opens a web page, the two centred together in the
 * frame. The height of the wrapped notice decides the layout, so SetText and real resizes both go
 * through resizeEvent.
 */
#include "ui/pages/UnitNoOstrabel.h"

#include "ui/UnitSkinResources.h"
#include "ui/UnitUiSettings.h"

#include "QWCommonPackage/source/FileFunctions/UnitFileFunctions.h"

namespace {
constexpr int SideMargin = 32;
constexpr int Gap = 32;
constexpr int ButtonPadding = 48;
constexpr int ButtonHeight = 56;
} // namespace

TNoOstrabelFrame::TNoOstrabelFrame(QWidget* parent)
    : QWidget(parent), Label1(new QLabel(this)), Button1(new QPushButton(ButtonText, this)) {
    Label1->setFont(UiFontPt(12));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    QPalette colours = Label1->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(colours);
    SetText(DefaultText);
    Button1->setFont(UiFontPx(16));
    Button1->setCursor(Qt::PointingHandCursor);
    connect(Button1, &QPushButton::clicked, this, [this] { ButtonClick(); });
}

void TNoOstrabelFrame::SetText(const QString& Value) {
    Label1->setText(DisplayText(Value));
    // A new text may wrap to another number of lines while the frame keeps its size, so the layout
    // is run by hand; the null event tells it to skip the base class.
    if (width() > 0)
        resizeEvent(nullptr);
}

void TNoOstrabelFrame::ButtonClick() {
    const QString address = UiSettings::MakerSitePageUrl(DetailPath);
    if (!address.isEmpty())
        ShellOpen(address);
}

void TNoOstrabelFrame::resizeEvent(QResizeEvent* event) {
    if (event != nullptr)
        QWidget::resizeEvent(event);
    const int labelWidth = std::max(0, width() - 2 * SideMargin);
    const int labelHeight = Label1->heightForWidth(labelWidth);
    const QSize button(Button1->fontMetrics().horizontalAdvance(ButtonText) + 2 * ButtonPadding,
                       ButtonHeight);
    // In a height of 400 with a 48-pixel label, (400 - 48 - 32 - 56) / 2 = 132 is the top, and the
    // button sits at 212. When the space is too small the label starts at 0.
    const int top = std::max(0, (height() - labelHeight - Gap - button.height()) / 2);
    Label1->setGeometry(SideMargin, top, labelWidth, labelHeight);
    Button1->setGeometry((width() - button.width()) / 2, top + labelHeight + Gap, button.width(),
                         button.height());
}
