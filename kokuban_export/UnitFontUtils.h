#pragma once
// The fonts of the blackboard list PDF and their private registration.
//
// The PDF's own texts use a Japanese TrueType font that libharu embeds; the
// board pictures are drawn with two fonts registered for this process only
// while a list is made (a half-width font and a monospaced Japanese font whose
// face is "モトヤLマルベリ3等幅"), and the item column with a Japanese
// gothic. Each font file is a setting: its environment variable when set,
// else the value of that name under the registry stand-in's
// "Software\Morvi\TarvisolConnect\Fonts" (current user), else the default in
// the system's font folder. A relative path is taken inside the font folder.

#include "platform/Exceptions.h"

#include <QString>

TARVISOL_EXCEPTION(EFontUtilsError, Exception);

namespace PdfFontSettings {
// TARVISOL_PDF_FONT / "PdfFont": opentype/ipafont-gothic/ipag.ttf (IPA Gothic).
QString PdfFontFile();
// TARVISOL_BOARD_HALF_FONT / "HalfFont": truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf.
QString HalfFontFile();
// TARVISOL_BOARD_FULL_FONT / "FullFont": truetype/motoya-l-maruberi/MTLmr3m.ttf.
QString FullFontFile();
// TARVISOL_PDF_INFO_FONT / "InfoFont": opentype/ipafont-gothic/ipagp.ttf (IPA P Gothic).
QString InfoFontFile();
} // namespace PdfFontSettings

// A font file registered for this process only, from construction to
// destruction. A file that cannot be registered raises EFontUtilsError
// "font regist error.(%s)" with its path.
class TRegisteredFont {
public:
    explicit TRegisteredFont(const QString& AFileName);
    ~TRegisteredFont();
    TRegisteredFont(const TRegisteredFont&) = delete;
    TRegisteredFont& operator=(const TRegisteredFont&) = delete;

    // The face name to draw with.
    const QString& Family() const { return FFamily; }

private:
    int FId = -1;
    QString FFamily;
};

// The three fonts the board pictures and the item column draw with, each
// registered while the object lives.
class TPdfBoardFonts {
public:
    TPdfBoardFonts();

    const QString& HalfFamily() const { return FHalf.Family(); }
    const QString& FullFamily() const { return FFull.Family(); }
    const QString& InfoFamily() const { return FInfo.Family(); }

private:
    TRegisteredFont FHalf;
    TRegisteredFont FFull;
    TRegisteredFont FInfo;
};
