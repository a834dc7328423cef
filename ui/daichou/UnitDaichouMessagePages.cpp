/*
 * Two kinds of page are handled here. One paints its message into a paint box at the largest size
 * that fits and sets three labels below it as one sentence with a clickable middle part; the other
 * shows a single label whose height follows its wrapped text. For the painted page, the paint
 * handler asks for the size and the lines anew on each paint, both derived from the current name
 * and box, so nothing is cached and a new name needs no more than a repaint. The label page has to
 * lay itself out again whenever its text or size changes.
 */
#include "ui/daichou/UnitDaichouMessagePages.h"

#include "ui/UnitSkinResources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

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

// The lines of a text broken at its line breaks and, where a line is wider
// than width, between words (at blanks): never inside a run of letters, so
// that a Japanese name stays whole; such a run wider than width stays whole
// too, unless anywhere allows it to break between characters.
QStringList WrapAtWords(const QString& text, const QFontMetrics& metrics, int width, bool anywhere) {
    QStringList lines;
    // Puts the word on the current line if the joined text still fits, else closes the line and
    // starts a new one. An empty line takes the word unmeasured, so a word that is too wide gets
    // its own line and no empty line goes before it.
    const auto addWord = [&](QString& line, const QString& word) {
        const QString joined = line.isEmpty() ? word : line + u' ' + word;
        if (line.isEmpty() || metrics.horizontalAdvance(joined) <= width) {
            line = joined;
            return;
        }
        lines << line;
        line = word;
    };
    for (const QString& paragraph : TextLines(text)) {
        QString line;
        for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            addWord(line, word);
            // A line that is too wide here can only be a single word, because addWord joins words
            // only when the result fits.
            if (!anywhere || metrics.horizontalAdvance(line) <= width)
                continue;
            // The word alone is too wide: it goes on character by character.
            QString piece;
            // Grapheme boundaries keep surrogate pairs and combining marks together;
            // toNextBoundary gives -1 after the last one, which ends the loop.
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, line);
            for (qsizetype start = 0, end = characters.toNextBoundary(); end > 0;
                 start = end, end = characters.toNextBoundary()) {
                const QString character = line.mid(start, end - start);
                // A character that is itself wider than width still gets a line, since an empty
                // piece takes it unmeasured. With a width of 100 and seven characters of 30 each,
                // the pieces hold 3, 3 and 1.
                if (!piece.isEmpty() && metrics.horizontalAdvance(piece + character) > width) {
                    lines << piece;
                    piece.clear();
                }
                piece += character;
            }
            // The rest stays open as the current line, so the next word can still join it.
            line = piece;
        }
        // A paragraph without words adds an empty line here, which keeps its height in the
        // message.
        lines << line;
    }
    return lines;
}

// The widths need their own check because WrapAtWords may leave a word wider than the box. The
// height counts one full line spacing per line, the same step the paint handler moves by.
bool LinesFit(const QStringList& lines, const QFontMetrics& metrics, QSize box) {
    if (lines.size() * metrics.lineSpacing() > box.height())
        return false;
    return std::all_of(lines.cbegin(), lines.cend(),
                       [&](const QString& line) { return metrics.horizontalAdvance(line) <= box.width(); });
}

void LayoutMessage(QLabel* label, QSize page) {
    const int width = qMax(0, page.width() - LabelMargins.left() - LabelMargins.right());
    // The wrapped height is capped at the space between the margins. On a page of 800 by 600 the
    // label is 736 wide and at most 456 high.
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
    // QLabel has no click signal, so the link's mouse events are caught in eventFilter.
    LBLink->installEventFilter(this);
    PBMessage->OnPaint = [this](QPainter& painter) {
        QFont font = this->font();
        // The frame's font is set in pixels; setPointSize replaces that size.
        font.setPointSize(FittingPoints());
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QStringList lines = MessageLines();
        const int lineHeight = QFontMetrics(font).lineSpacing();
        // Centres the block: three lines of 40 in a box of 400 start at 140. If the lines are
        // higher than the box, top is negative and they run over equally above and below.
        int top = (PBMessage->height() - int(lines.size()) * lineHeight) / 2;
        for (const QString& line : lines) {
            painter.drawText(QRect(0, top, PBMessage->width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
            top += lineHeight;
        }
    };
}

QString TConfirmBookShelfCalsFrame::MessageText() const {
    return QStringLiteral("『%1』の本棚に\r\n台帳を作成します。").arg(FBookShelfName);
}

// Tries 24 down to 9 points and returns 8 unmeasured when none of them fits. Breaking inside words
// is off here, so a long name shrinks the text before it is ever split.
int TConfirmBookShelfCalsFrame::FittingPoints() const {
    QFont font = this->font();
    int points = StartPoints;
    for (; points > MinPoints; --points) {
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        if (LinesFit(WrapAtWords(MessageText(), metrics, PBMessage->width(), false), metrics, PBMessage->size()))
            break;
    }
    return points;
}

QStringList TConfirmBookShelfCalsFrame::MessageLines() const {
    QFont font = this->font();
    const int points = FittingPoints();
    font.setPointSize(points);
    // At the smallest size a name still too wide breaks where it must, so that none of it is cut off.
    return WrapAtWords(MessageText(), QFontMetrics(font), PBMessage->width(), points <= MinPoints);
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
    // The type is checked before the cast, as only then is the event known to be a QMouseEvent.
    if (watched == LBLink && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        LinkClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TConfirmBookShelfCalsFrame::resizeEvent(QResizeEvent*) {
    PBMessage->setGeometry(rect().marginsRemoved(PageMargins));
    // The three labels are centred as one run: widths of 260, 60 and 200 on a page of 800 start at
    // 140, 400 and 460.
    const int total = Label1->sizeHint().width() + LBLink->sizeHint().width() + Label2->sizeHint().width();
    int x = (width() - total) / 2;
    // The paint box ends at the bottom margin, so the sentence starts 24 pixels below it.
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
    // The height depends on both font and text, so the layout comes after both are set; a new text
    // alone brings no resize event to this page.
    LayoutMessage(LBMessage, size());
}

void TMessagePageFrame::resizeEvent(QResizeEvent*) {
    LayoutMessage(LBMessage, size());
}
