#pragma once
// A board text laid out for its box: split into characters (a surrogate pair
// is one), each measured with the font its kind takes (full-width characters
// with the full-width font, the rest with the half-width font), wrapped by
// character at the box width and shrunk until it fits or reaches its smallest
// height. The blackboard list PDF draws every board text through here.

#include "kokuban/UnitKokubanTmpl.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QPainter;

// One character of a text; an empty Value marks a line break.
struct TFontTextItem {
    QString Value;
    bool IsFullWidth = false; // by the full-width rule of the character counter
    bool IsFullNum = false;   // one of "１２３４５６７８９０"
    bool IsHalfNum = false;   // one of "1234567890"
    bool IsHalfSpace = false; // a space
    int LineNum = 0;          // source line
    int DrawLineNum = 0;      // line after wrapping
    int Width = 0;            // measured pixels
    int Height = 0;
};

class TFontTextLines {
public:
    TFontTextLines(const QString& AText, const QString& AHalfFontName, const QString& AFullFontName);

    // Measures every character at font height AFontHeight (pixels); a line is
    // AFontHeight + ALineSpace high.
    void AnalyzeTextWidth(int AFontHeight, int ALineSpace);
    // The widest source line.
    int CalcTextWidth() const;
    // Wraps at AWidth (a new drawn line at each source line and before a
    // character that would pass the width) and gives the block's height.
    int CalcTextHeight(int AWidth);
    // Starts at AStartHeight, capped at the box height but not below
    // AMinHeight, and lowers the height by 1 while the widest line is wider
    // than the box, then while the wrapped block is taller than the box, each
    // time only while above AMinHeight.
    void FitInto(const QSize& ABox, int AStartHeight, int AMinHeight, int ALineSpace);
    // Draws the wrapped block into DRect, clipped to it: the block at the top,
    // centred or at the bottom (at the top when taller than the box), each
    // line left, centred or right, each character centred in its line.
    void DrawText(QPainter& ACanvas, const QRect& DRect, TKokubanHorzAlign AHorzAlign,
                  TKokubanVertAlign AVertAlign) const;

    const QString& Text() const { return FText; }
    int FontHeight() const { return FFontHeight; }
    int LineHeight() const { return FLineHeight; }
    int LineCount() const { return FLineCount; }         // source lines
    int DrawLineCount() const { return FDrawLineCount; } // after wrapping
    const std::vector<TFontTextItem>& Items() const { return FItems; }

    // The fonts at a height: measuring takes bold for heights 10 to 30 and 40
    // to 50 (except half-width digits and spaces); drawing takes bold only for
    // full-width digits.
    QFont MeasureFont(const TFontTextItem& AItem, int AFontHeight) const;
    QFont DrawFont(const TFontTextItem& AItem, int AFontHeight) const;

private:
    QFont MakeFont(bool AFull, bool ABold, int AFontHeight) const;
    // The width of each drawn line.
    std::vector<int> LineWidths() const;

    QString FText;
    QString FHalfFontName;
    QString FFullFontName;
    int FFontHeight = 0;
    int FLineHeight = 0;
    int FLineCount = 0;
    int FDrawLineCount = 0;
    std::vector<TFontTextItem> FItems;
};
