/*
 * Loads skin pictures from the program's resources, makes fonts of the configured family and
 * prepares and draws message texts. TextLines builds on DisplayText, so both treat line breaks
 * alike, and its result suits DrawTitleLines.
 */
#include "ui/UnitSkinResources.h"

#include "ui/UnitUiSettings.h"

#include "platform/SysUtils.h"

#include <QPainter>

namespace {
const QString ResourcePath = QStringLiteral(":/bmp/%1");
const QString ResNotFound = QStringLiteral("Resource %s not found");
} // namespace

QImage LoadBitmapResource(const QString& name) {
    // The format is given as PNG, so data in another format fails to load and ends in the
    // exception.
    QImage image(ResourcePath.arg(name), "PNG");
    if (image.isNull())
        throw EResNotFound(Format(ResNotFound, {name}));
    return image;
}

namespace {
// Read once: every paint asks for it.
const QString& FontFamily() {
    // Read at the first font request; a later change of the setting has no effect until the
    // program restarts.
    static const QString family = UiSettings::FontFamily();
    return family;
}
} // namespace

QFont UiFontPx(int pixels) {
    QFont font(FontFamily());
    font.setPixelSize(pixels);
    return font;
}

QFont UiFontPt(int points) {
    QFont font(FontFamily());
    font.setPointSize(points);
    return font;
}

QString LegalLineText(int year) {
    return QStringLiteral("Copyright © %1 Morvi Co., Ltd. All Rights Reserved.").arg(year);
}

QString DisplayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

QStringList TextLines(const QString& text) {
    // An empty text gives one empty line, not an empty list.
    return DisplayText(text).split(u'\n');
}

void DrawTitleLines(QPainter& painter, const QSize& clientSize, const QStringList& lines) {
    constexpr int PictureWidth = 512, PictureHeight = 212;
    constexpr int Left = 12, Top = 14, Width = 486, Height = 80;
    if (lines.isEmpty())
        return;
    QRect box(Left + (clientSize.width() - PictureWidth) / 2, Top + (clientSize.height() - PictureHeight) / 2,
              Width, Height);
    if (lines.size() == 1) {
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, lines.first());
        return;
    }
    const int lineHeight = painter.fontMetrics().height();
    // Negative when the lines are lower than the box: three lines of 24 give -4, moving the top
    // from 14 to 18. Five give 20, moving it to -6.
    const int grow = (int(lines.size()) * lineHeight - Height) / 2;
    box.adjust(0, -grow, 0, grow);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QRect(box.left(), box.top() + i * lineHeight, box.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines[i]);
}
