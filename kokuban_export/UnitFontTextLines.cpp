/*
 * Splits a board text into characters, measures and wraps them, and paints the result. The
 * constructor builds the items once; AnalyzeTextWidth fills in their sizes for one font height,
 * CalcTextHeight gives each its drawn line, and DrawText paints from those stored figures. FitInto
 * makes both calls in that order and repeats them at smaller heights until the block fits or the
 * smallest height is reached. A new measuring leaves the earlier wrapping in the items, so
 * CalcTextHeight has to follow it before DrawText.
 */
#include "kokuban_export/UnitFontTextLines.h"

#include "StringConvert/UnitStringConvert.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

const QString FullDigits = QStringLiteral("１２３４５６７８９０");
const QString HalfDigits = QStringLiteral("1234567890");

// Both ranges include their ends: 30 and 40 give bold, 31 to 39 do not.
bool BoldAt(int AFontHeight) {
    return (AFontHeight >= 10 && AFontHeight <= 30) || (AFontHeight >= 40 && AFontHeight <= 50);
}

} // namespace

TFontTextLines::TFontTextLines(const QString& AText, const QString& AHalfFontName, const QString& AFullFontName)
    : FText(AText), FHalfFontName(AHalfFontName), FFullFontName(AFullFontName) {
    int line = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c == u'\n')
            continue;
        TFontTextItem item;
        if (c == u'\r') {
            // Counted up before the item is stored, so the break belongs to the line it opens. An
            // empty line thus still has an item, and CalcTextHeight gives it a drawn line.
            ++line;
            item.LineNum = line;
            FItems.push_back(item);
            continue;
        }
        item.Value = c;
        // Takes both halves of a pair and steps over the second; a half without its partner
        // becomes an item of its own.
        if (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate())
            item.Value += AText[++i];
        item.IsFullWidth = IsZenkakuChar(item.Value, 1);
        item.IsFullNum = item.Value.size() == 1 && FullDigits.contains(c);
        item.IsHalfNum = item.Value.size() == 1 && HalfDigits.contains(c);
        item.IsHalfSpace = c == u' ';
        item.LineNum = line;
        FItems.push_back(item);
    }
    // An empty text counts as one line, and a closing carriage return adds an empty one.
    FLineCount = line + 1;
}

// The size is kept at 1 or more because Qt refuses a pixel size of 0 or below. For the half-width
// face, heights 100 and 101 both give 101 pixels.
QFont TFontTextLines::MakeFont(bool AFull, bool ABold, int AFontHeight) const {
    QFont font(AFull ? FFullFontName : FHalfFontName);
    // A Japanese face is sized by its character height; the half-width face
    // gets one pixel more below 101 pixels, as the board fonts were tuned.
    font.setPixelSize(std::max(1, AFull || AFontHeight > 100 ? AFontHeight : AFontHeight + 1));
    font.setBold(ABold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont TFontTextLines::MeasureFont(const TFontTextItem& AItem, int AFontHeight) const {
    if (AItem.IsFullWidth)
        return MakeFont(true, BoldAt(AFontHeight), AFontHeight);
    if (AItem.IsHalfNum || AItem.IsHalfSpace)
        return MakeFont(false, false, AFontHeight);
    return MakeFont(false, BoldAt(AFontHeight), AFontHeight);
}

QFont TFontTextLines::DrawFont(const TFontTextItem& AItem, int AFontHeight) const {
    if (AItem.IsFullWidth)
        return MakeFont(true, AItem.IsFullNum, AFontHeight);
    return MakeFont(false, false, AFontHeight);
}

void TFontTextLines::AnalyzeTextWidth(int AFontHeight, int ALineSpace) {
    FFontHeight = AFontHeight;
    FLineHeight = AFontHeight + ALineSpace;
    // Three kinds of measuring font; their metrics are made once per height.
    const TFontTextItem full{.IsFullWidth = true};
    // Also stands for the space, which MeasureFont gives the same font as a half-width digit.
    const TFontTextItem plain{.IsHalfNum = true};
    const TFontTextItem other{};
    const QFontMetrics fullMetrics(MeasureFont(full, AFontHeight));
    const QFontMetrics plainMetrics(MeasureFont(plain, AFontHeight));
    const QFontMetrics otherMetrics(MeasureFont(other, AFontHeight));
    for (TFontTextItem& item : FItems) {
        const QFontMetrics& metrics = item.IsFullWidth                        ? fullMetrics
                                      : item.IsHalfNum || item.IsHalfSpace ? plainMetrics
                                                                              : otherMetrics;
        item.Width = item.Value.isEmpty() ? 0 : metrics.horizontalAdvance(item.Value);
        item.Height = metrics.height();
    }
}

// Adds up by source line and ignores wrapping, so it needs AnalyzeTextWidth but not
// CalcTextHeight.
int TFontTextLines::CalcTextWidth() const {
    int widest = 0;
    int width = 0;
    int line = 0;
    for (const TFontTextItem& item : FItems) {
        if (item.LineNum != line) {
            line = item.LineNum;
            width = 0;
        }
        width += item.Width;
        widest = std::max(widest, width);
    }
    return widest;
}

int TFontTextLines::CalcTextHeight(int AWidth) {
    int drawLine = 0;
    int width = 0;
    int sourceLine = 0;
    // Stays true until the source line has a character, so a first character wider than AWidth
    // stays where it is instead of leaving an empty drawn line above it.
    bool lineEmpty = true;
    for (TFontTextItem& item : FItems) {
        if (item.LineNum != sourceLine) {
            sourceLine = item.LineNum;
            ++drawLine;
            width = 0;
            lineEmpty = true;
        } else if (!lineEmpty && width + item.Width > AWidth) {
            ++drawLine;
            width = 0;
        }
        item.DrawLineNum = drawLine;
        width += item.Width;
        if (!item.Value.isEmpty())
            lineEmpty = false;
    }
    FDrawLineCount = drawLine + 1;
    return FDrawLineCount * FLineHeight;
}

void TFontTextLines::FitInto(const QSize& ABox, int AStartHeight, int AMinHeight, int ALineSpace) {
    // The smallest height wins over the box: start 30, box 8 and minimum 10 give 10.
    int height = std::max(std::min(AStartHeight, ABox.height()), AMinHeight);
    AnalyzeTextWidth(height, ALineSpace);
    while (CalcTextWidth() > ABox.width() && height > AMinHeight)
        AnalyzeTextWidth(--height, ALineSpace);
    // The condition also does the wrapping, so it runs at least once even at the smallest height,
    // and the last wrapping belongs to the last measuring.
    while (CalcTextHeight(ABox.width()) > ABox.height() && height > AMinHeight)
        AnalyzeTextWidth(--height, ALineSpace);
}

std::vector<int> TFontTextLines::LineWidths() const {
    std::vector<int> widths(size_t(std::max(FDrawLineCount, 1)), 0);
    for (const TFontTextItem& item : FItems)
        if (item.DrawLineNum >= 0 && size_t(item.DrawLineNum) < widths.size())
            widths[size_t(item.DrawLineNum)] += item.Width;
    return widths;
}

void TFontTextLines::DrawText(QPainter& ACanvas, const QRect& DRect, TKokubanHorzAlign AHorzAlign,
                              TKokubanVertAlign AVertAlign) const {
    const int blockHeight = FDrawLineCount * FLineHeight;
    int top = DRect.top();
    if (blockHeight <= DRect.height()) {
        if (AVertAlign == TKokubanVertAlign::kvalCenter)
            top += (DRect.height() - blockHeight) / 2;
        else if (AVertAlign == TKokubanVertAlign::kvalBottom)
            top += DRect.height() - blockHeight;
    }

    ACanvas.save();
    ACanvas.setClipRect(DRect);
    // The three drawing fonts, made once.
    const TFontTextItem fullNum{.IsFullWidth = true, .IsFullNum = true};
    const TFontTextItem full{.IsFullWidth = true};
    const TFontTextItem half{};
    const QFont fonts[] = {DrawFont(fullNum, FFontHeight), DrawFont(full, FFontHeight), DrawFont(half, FFontHeight)};
    const QFontMetrics metrics[] = {QFontMetrics(fonts[0]), QFontMetrics(fonts[1]), QFontMetrics(fonts[2])};

    const std::vector<int> widths = LineWidths();
    // Matches no drawn line, so the first item also sets x.
    int line = -1;
    int x = 0;
    for (const TFontTextItem& item : FItems) {
        if (item.DrawLineNum != line) {
            line = item.DrawLineNum;
            // Negative when the line is wider than the box: centred text then starts left of it
            // and loses both ends to the clip, right-aligned text loses its beginning.
            const int free = DRect.width() - widths[size_t(line)];
            x = DRect.left();
            if (AHorzAlign == TKokubanHorzAlign::khalCenter)
                x += free / 2;
            else if (AHorzAlign == TKokubanHorzAlign::khalRight)
                x += free;
        }
        if (!item.Value.isEmpty()) {
            // Index into fonts and metrics, whose order must stay full-width digit, other
            // full-width, half-width.
            const int kind = item.IsFullNum ? 0 : item.IsFullWidth ? 1 : 2;
            const int lineTop = top + line * FLineHeight;
            const int charTop = lineTop + (FLineHeight - item.Height) / 2;
            ACanvas.setFont(fonts[kind]);
            // drawText takes the baseline at this point, hence the ascent of the drawing font on
            // top of charTop.
            ACanvas.drawText(QPoint(x, charTop + metrics[kind].ascent()), item.Value);
        }
        x += item.Width;
    }
    ACanvas.restore();
}
