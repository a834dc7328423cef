#pragma once
// What the forms share for drawing: the bitmap resources of the window skin
// (":/bmp/<name>", drawn by tools/make_images.py), the UI font, colours given
// as $BBGGRR numbers, the legal line of the footers and the display form of
// message texts.

#include "platform/Bitmap.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>

class QPainter;

namespace BmpResource {
inline const QString BackImage = QStringLiteral("BACK_IMAGE");
inline const QString BaseImage = QStringLiteral("BASE_IMAGE");
inline const QString HelpImage = QStringLiteral("HELP_IMAGE");
inline const QString NextNImage = QStringLiteral("NEXT_N_IMAGE");
inline const QString NextDImage = QStringLiteral("NEXT_D_IMAGE");
inline const QString OptionImage = QStringLiteral("OPTION_IMAGE");
inline const QString OptionNextImage = QStringLiteral("OPTION_NEXT_IMAGE");
inline const QString SepaLeft = QStringLiteral("SEPALEFT");
inline const QString SepaRight = QStringLiteral("SEPARIGHT");
inline const QString TitleImage = QStringLiteral("TITLE_IMAGE");
inline const QString ScreenBack = QStringLiteral("SCREEN_BACK");
inline const QString ScreenPbarBack = QStringLiteral("SCREEN_PBAR_BACK");
inline const QString ScreenPbarFront = QStringLiteral("SCREEN_PBAR_FRONT");
inline const QString OptionBackOff = QStringLiteral("OPTION_BACK_OFF");
inline const QString OptionBackOn = QStringLiteral("OPTION_BACK_ON");
} // namespace BmpResource

namespace SkinPng {
inline const QString LimitOverBack = QStringLiteral("LIMITOVER_BACK"); // the support card
inline const QString ScreenTitle = QStringLiteral("SCREEN_TITLE");     // the full-screen overlay's title
} // namespace SkinPng

// The named bitmap resource; EResNotFound when the program does not carry it.
QImage LoadBitmapResource(const QString& name);

// A colour written as $BBGGRR (lowest byte red).
inline QColor BgrColor(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The UI font (the family of UiSettings::FontFamily) at a pixel or point size.
QFont UiFontPx(int pixels);
QFont UiFontPt(int points);

// The maker's legal line of the footers, with the given year.
QString LegalLineText(int year);

// A message text as labels show it: the system's "\r\n" line breaks become
// plain line breaks.
QString DisplayText(const QString& text);

// The lines of a text broken at its line breaks ("\r\n" or "\n").
QStringList TextLines(const QString& text);

// The title block of the dialog and loading pictures (512 by 212, centred in
// a client area of clientSize): the lines in the painter's font, in the
// rectangle (12, 14, 486 x 80) of the picture. One line is centred both ways;
// several are centred as a block, the rectangle grown evenly at top and bottom
// to the lines' height.
void DrawTitleLines(QPainter& painter, const QSize& clientSize, const QStringList& lines);
