#include "ui/daichou/UnitDaichouMessagePages.h"

#include "ui/UnitSkinResources.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr QMargins PageMargins{64, 48, 64, 96};
constexpr QMargins LabelMargins{32, 64, 32, 80};

void MakeWhite(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}

QLabel* MessageLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(DisplayText(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(UiFontPx(19));
    MakeWhite(label);
    return label;
}

void LayoutMessage(QLabel* label, QSize page) {
    const int width = qMax(0, page.width() - LabelMargins.left() - LabelMargins.right());
    label->setGeometry(LabelMargins.left(), LabelMargins.top(), width,
                       qMin(label->heightForWidth(width), qMax(0, page.height() - LabelMargins.top() - LabelMargins.bottom())));
}
} // namespace

TConfirmBookShelfCalsFrame::TConfirmBookShelfCalsFrame(QWidget* parent)
    : QWidget(parent), PBMessage(new TPaintBox(this)), Label1(new QLabel(QStringLiteral("別の本棚に保存したい場合には"), this)),
      LBLink(new QLabel(QStringLiteral("こちら"), this)), Label2(new QLabel(QStringLiteral("から選択してください。"), this)) {
    setFont(UiFontPx(22));
    for (QLabel* label : {Label1, LBLink, Label2}) {
        label->setFont(UiFontPt(13));
        MakeWhite(label);
    }
    QFont link = LBLink->font();
    link.setUnderline(true);
    LBLink->setFont(link);
    QPalette palette = LBLink->palette();
    palette.setColor(QPalette::WindowText, BgrColor(0xFF8000));
    LBLink->setPalette(palette);
    LBLink->setCursor(Qt::PointingHandCursor);
    LBLink->installEventFilter(this);
    PBMessage->OnPaint = [this](QPainter& painter) {
        QFont font = this->font();
        font.setPointSize(FittingPoints());
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(PBMessage->rect(), Qt::AlignCenter | Qt::TextWordWrap, DisplayText(MessageText()));
    };
}

QString TConfirmBookShelfCalsFrame::MessageText() const {
    return QStringLiteral("『%1』の本棚に\r\n台帳を作成します。").arg(FBookShelfName);
}

int TConfirmBookShelfCalsFrame::FittingPoints() const {
    QFont font = this->font();
    const QRect box(0, 0, qMax(1, PBMessage->width()), 100000);
    int points = StartPoints;
    for (; points > MinPoints; --points) {
        font.setPointSize(points);
        const QRect needed = QFontMetrics(font).boundingRect(box, Qt::AlignHCenter | Qt::TextWordWrap,
                                                             DisplayText(MessageText()));
        if (needed.height() <= PBMessage->height() && needed.width() <= PBMessage->width())
            break;
    }
    return points;
}

void TConfirmBookShelfCalsFrame::SetBookShelfName(const QString& Value) {
    FBookShelfName = Value;
    PBMessage->update();
}

void TConfirmBookShelfCalsFrame::LinkClick() {
    if (FOnChange)
        FOnChange(this);
}

bool TConfirmBookShelfCalsFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LBLink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        LinkClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TConfirmBookShelfCalsFrame::resizeEvent(QResizeEvent*) {
    PBMessage->setGeometry(rect().marginsRemoved(PageMargins));
    const int total = Label1->sizeHint().width() + LBLink->sizeHint().width() + Label2->sizeHint().width();
    int x = (width() - total) / 2;
    const int y = height() - PageMargins.bottom() + 24;
    for (QLabel* label : {Label1, LBLink, Label2}) {
        label->setGeometry(x, y, label->sizeHint().width(), label->sizeHint().height());
        x += label->sizeHint().width();
    }
}

TMessagePageFrame::TMessagePageFrame(QWidget* parent, const QString& ADefaultText)
    : QWidget(parent), LBMessage(MessageLabel(this, ADefaultText)) {}

QString TMessagePageFrame::Text() const {
    return LBMessage->text();
}

void TMessagePageFrame::SetText(const QString& AText, int APoints) {
    LBMessage->setFont(UiFontPt(APoints));
    LBMessage->setText(DisplayText(AText));
    LayoutMessage(LBMessage, size());
}

void TMessagePageFrame::resizeEvent(QResizeEvent*) {
    LayoutMessage(LBMessage, size());
}
