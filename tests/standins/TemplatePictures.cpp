/*
 * Turns a template's XML into PNG pictures. The XML is parsed into a template, its fields are
 * reduced to rows of title and value boxes, and those rows are painted with the frame on a
 * transparent board image. The thumbnail lays that same picture over an opaque green board and
 * shrinks it, while the folder listing draws one front per supported colour. Nothing is kept
 * between calls, so each call parses the XML afresh.
 */
#include "TemplatePictures.h"

#include "kokuban/UnitKokubanTmpl.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <optional>

namespace standins {

namespace {

// On the 1002 x 752 board this leaves 21 px on every side: 21 + 960 = 981 and 21 + 710 = 731.
const QRect Frame(21, 21, 960, 710);
const QColor GreenBoard(0x1F, 0x4E, 0x3A);
constexpr int LineWidth = 4;
constexpr int MinTitleWidth = 60; // narrower gaps carry no printed title

QByteArray Png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QRect BoxOf(const TKokubanEntry& entry) {
    return QRect(entry.Left, entry.Top, entry.Width, entry.Height);
}

// One row of the board: a field whose value box has a title beside it, either
// printed on the board (a cell left of the value) or typed by the user (its
// title box).
struct Row {
    QRect Title;
    QRect Value;
    QString PrintedTitle; // empty: the title box is the user's
};

// The cell left of a value box up to the nearest box on its left, or the frame.
QRect TitleCell(const QRect& value, const std::vector<QRect>& boxes) {
    int left = Frame.left();
    for (const QRect& box : boxes) {
        // QRect::bottom() is top + height - 1, so boxes that merely touch at an edge, or share a
        // single pixel line, do not count as beside each other.
        const bool beside = box.top() < value.bottom() && value.top() < box.bottom();
        // Left plus width is the first column past the box; QRect::right() would be one less. A
        // neighbour at 21 with width 179 ends at 200, so a value box at 300 gets a title cell from
        // 200, 100 wide.
        const int right = box.left() + box.width();
        if (box != value && beside && right <= value.left())
            left = std::max(left, right);
    }
    return QRect(left, value.top(), value.left() - left, value.height());
}

std::vector<Row> Rows(const TKokubanTmpl& tmpl) {
    // Boxes of all fields are gathered before any row is made, because the left neighbour of a
    // value may belong to a later field.
    std::vector<QRect> boxes;
    for (int f = 0; f < tmpl.FieldCount(); ++f)
        for (int e = 0; e < tmpl.GetField(f).EntryCount(); ++e)
            boxes.push_back(BoxOf(tmpl.GetField(f).GetEntry(e)));
    std::vector<Row> rows;
    for (int f = 0; f < tmpl.FieldCount(); ++f) {
        const TKokubanField& field = tmpl.GetField(f);
        // Every entry that is not a title counts as the value; with several of a kind, the last
        // one wins.
        std::optional<QRect> title, value;
        for (int e = 0; e < field.EntryCount(); ++e) {
            const TKokubanEntry& entry = field.GetEntry(e);
            (entry.EntryType == TKokubanEntryType::ketTitle ? title : value) = BoxOf(entry);
        }
        if (!value)
            continue;
        if (title) {
            rows.push_back({*title, *value, {}});
            continue;
        }
        const QRect cell = TitleCell(*value, boxes);
        // A field left out here loses its value box in the picture too, not just its title.
        if (!field.FieldTitle().isEmpty() && cell.width() >= MinTitleWidth)
            rows.push_back({cell, *value, field.FieldTitle()});
    }
    return rows;
}

// The largest font up to 44 px whose text fits the cell with some room.
QFont TitleFont(const QString& text, const QRect& cell) {
    QFont font(QStringLiteral("IPAPGothic"));
    // Starts at 45% of the cell height: a 60 px cell begins at 27, and from 98 px up the limit of
    // 44 applies.
    int pixels = std::min(44, cell.height() * 45 / 100);
    for (; pixels > 12; pixels -= 2) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(text) <= cell.width() - 16)
            break;
    }
    // Needed when the loop ends without a fit or never runs: the final size, at most 12, has not
    // been set yet and is used even if the text is too wide.
    font.setPixelSize(pixels);
    return font;
}

QImage Front(const TKokubanTmpl& tmpl, bool darkBoard) {
    QImage image(KokubanBoardWidth, KokubanBoardHeight, QImage::Format_ARGB32);
    // A new QImage holds uninitialized pixels, so the clearing is what makes the unpainted board
    // transparent.
    image.fill(Qt::transparent);
    const QColor print = darkBoard ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x20, 0x20, 0x20);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(print, LineWidth));
    painter.drawRect(Frame);
    for (const Row& row : Rows(tmpl)) {
        painter.drawRect(row.Title);
        painter.drawRect(row.Value);
        if (row.PrintedTitle.isEmpty())
            continue;
        painter.setFont(TitleFont(row.PrintedTitle, row.Title));
        painter.drawText(row.Title, Qt::AlignCenter, row.PrintedTitle);
    }
    return image;
}

TKokubanTmpl Read(const QByteArray& templateXml) {
    return TKokubanTmpl(ReadKokubanTmplDocument(templateXml, QStringLiteral("template.xml")));
}

} // namespace

QByteArray TemplateFrontPng(const QByteArray& templateXml, bool darkBoard) {
    return Png(Front(Read(templateXml), darkBoard));
}

QByteArray TemplateThumbnailPng(const QByteArray& templateXml) {
    QImage board(KokubanBoardWidth, KokubanBoardHeight, QImage::Format_RGB32);
    board.fill(GreenBoard);
    {
        // The inner block ends the painter before the board is read for scaling.
        QPainter painter(&board);
        painter.drawImage(0, 0, Front(Read(templateXml), true));
    }
    // Keeping the aspect ratio would give 199 x 150, as 1002:752 is not quite 4:3.
    return Png(board.scaled(200, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

std::vector<std::pair<QString, QByteArray>> TemplateFolderFiles(const QByteArray& templateXml, int revision) {
    const TKokubanTmpl tmpl = Read(templateXml);
    // Dark selects the light print. The green board's picture is the one stored as "black.png";
    // jet black has its own file.
    const struct {
        TKokubanColor Color;
        const char* Front;
        bool Dark;
    } colors[] = {{TKokubanColor::kcGreen, "black.png", true},
                  {TKokubanColor::kcWhite, "white.png", false},
                  {TKokubanColor::kcJetBlack, "jetblack.png", true},
                  {TKokubanColor::kcYellow, "yellow.png", false}};
    std::vector<std::pair<QString, QByteArray>> files = {{QStringLiteral("template.xml"), templateXml}};
    for (const auto& color : colors)
        if (tmpl.SupportColors().Contains(color.Color))
            files.emplace_back(QString::fromLatin1(color.Front), Png(Front(tmpl, color.Dark)));
    files.emplace_back(QStringLiteral("web.png"), TemplateThumbnailPng(templateXml));
    files.emplace_back(QStringLiteral("revision"), QByteArray::number(revision));
    return files;
}

} // namespace standins
