#pragma once
// The program's PNG artwork, carried as named resources (":/png/<name>"), drawn
// onto painters; PNG to BMP conversion; and the blackboard picture composed over
// its coloured board background.

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

// Resource names of the artwork.
namespace PngResource {
inline const QString Loading = QStringLiteral("LOADING");
inline const QString KokubanBack = QStringLiteral("KOKUBAN_BACK");
inline const QString BtnYes = QStringLiteral("BTN_YES");
inline const QString BtnNo = QStringLiteral("BTN_NO");
inline const QString DialogBack = QStringLiteral("DIALOG_BACK");
inline const QString BtnClose = QStringLiteral("BTN_CLOSE");
inline const QString BtnConnect = QStringLiteral("BTN_CONNECT");
inline const QString KokubanCheck = QStringLiteral("KOKUBAN_CHECK");
inline const QString OptionBtn = QStringLiteral("OPTION_BTN");
inline const QString BtnSelectFolderDown = QStringLiteral("BTN_SELECT_FOLDER_D");
inline const QString BtnSelectFolderNormal = QStringLiteral("BTN_SELECT_FOLDER_N");
inline const QString SelectFolderBack = QStringLiteral("SELECT_FOLDER_BACK");
inline const QString BtnCloseXHot = QStringLiteral("BTN_CLOSE_X_S");
inline const QString BtnCloseXNormal = QStringLiteral("BTN_CLOSE_X_N");
inline const QString LoadingFramePrefix = QStringLiteral("LOADING_"); // LOADING_00 .. LOADING_08
inline constexpr int LoadingFrameCount = 9;
inline const QString KokubanBackWhite = QStringLiteral("KOKUBAN_BACK_W");
inline const QString KokubanBackJetBlack = QStringLiteral("KOKUBAN_BACK_B");
inline const QString KokubanBackYellow = QStringLiteral("KOKUBAN_BACK_Y");
inline const QString KokubanBackGreen = QStringLiteral("KOKUBAN_BACK_G");
} // namespace PngResource

// The composer did not give the blackboard picture.
TARVISOL_EXCEPTION(EKokubanImageError, Exception);

// The named PNG resource; EResNotFound when the program does not carry it.
QImage LoadPngResource(const QString& name);

// Draws the resource with its top-left corner at (x, y).
void DrawPngResource(QPainter& dc, int x, int y, const QString& name);
// Draws the resource centred in rect (rect's right and bottom taken as exclusive).
void DrawPngResourceCentered(QPainter& dc, const QRect& rect, const QString& name);

void DrawLoadingPng(QPainter& dc, const QRect& rect);
void DrawKokubanBackPng(QPainter& dc, const QRect& rect);
void DrawBtnYesPng(QPainter& dc, const QRect& rect);
void DrawBtnNoPng(QPainter& dc, const QRect& rect);
void DrawDialogBackPng(QPainter& dc, const QRect& rect);
void DrawBtnClosePng(QPainter& dc, const QRect& rect);
void DrawBtnConnectPng(QPainter& dc, const QRect& rect);
void DrawKokubanCheckPng(QPainter& dc, const QRect& rect);
void DrawSelectFolderBackPng(QPainter& dc, const QRect& rect);
void DrawOptionBtnPng(QPainter& dc, int x, int y);
void DrawBtnSelectFolderPng(QPainter& dc, const QRect& rect, bool pressed);
void DrawBtnCloseXPng(QPainter& dc, const QRect& rect, bool hot);
// Frame counter mod 9 of the loading animation, centred.
void DrawLoadingFramePng(QPainter& dc, const QRect& rect, int counter);

// Decodes the PNG from source's position and writes it as a BMP file into
// target. EInvalidGraphic when source holds no readable PNG.
bool PngStreamToBmpStream(TStream& source, TStream& target);

// The front picture drawn over the board background (the file backPath when it
// is given and exists, else the plain board of the colour: 1 white, 2 jet
// black, 3 yellow, any other green) stretched to the front's size; an opaque
// 24-bit picture. EFOpenError or EInvalidGraphic when a picture cannot be read.
QImage ComposeKokubanPng(const QString& frontPath, const QString& backPath, int color);

// Has the outside composer write the blackboard picture of front and
// background for the colour to outputPath, in the format of its extension.
// The composer works on a temporary name beside the output, which replaces the
// output only when it was written; EKokubanImageError otherwise (an earlier
// picture at outputPath then stays).
void CreateKokubanImage(const QString& frontPath, const QString& backPath, const QString& outputPath,
                        int color);
