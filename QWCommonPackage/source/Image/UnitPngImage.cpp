/*
 * Loads PNG pictures from the program's resources, draws them at a point or centred in a
 * rectangle, converts PNG data to BMP, and combines a front picture with a board background. The
 * small drawing functions only choose a resource name and pass it on to LoadPngResource, which
 * decodes the picture anew on each call. Composition comes in two forms: ComposeKokubanPng paints
 * in memory and returns an image, while CreateKokubanImage lets the external composer write a file
 * and swaps it in once it is complete. Failures are raised as exceptions, not returned.
 */
#include "Image/UnitPngImage.h"

#include "platform/Bitmap.h"
#include "platform/KokubanImageComposer.h"
#include "platform/PngReader.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

namespace {

namespace Text {
// Filled in with QString::arg, hence %1; the message texts below go through Format and use %s and
// %d.
const QString ResourcePath = QStringLiteral(":/png/%1");
const QString ResNotFound = QStringLiteral("Resource %s not found");
const QString InvalidPng = QStringLiteral("The PNG image is not valid.");
const QString CannotOpen = QStringLiteral("Cannot open file \"%s\". %s");
const QString NoSuchFile = QStringLiteral("No such file or directory");
const QString ComposerFailed = QStringLiteral("CreateKokubanImage3 failed. (%d)");
const QString ComposerWroteNothing = QStringLiteral("CreateKokubanImage3 did not write the picture. (%s)");
const QString ReplaceFailed = QStringLiteral("The picture could not be replaced. (%s)");
const QString ComposingSuffix = QStringLiteral(".composing");
} // namespace Text

void DrawCentered(QPainter& dc, const QRect& rect, const QImage& image) {
    // The platform's rectangle: right and bottom exclusive.
    const int right = rect.x() + rect.width();
    const int bottom = rect.y() + rect.height();
    // QRect::right() is one less than the exclusive edge and would shift some pictures by a pixel.
    // With x 10, width 100 and an image 50 wide, (10 + 110 - 50) / 2 is 35, while 109 would give
    // 34. An image larger than the rectangle extends beyond it on both sides.
    dc.drawImage((rect.left() + right - image.width()) / 2, (rect.top() + bottom - image.height()) / 2,
                 image);
}

QImage LoadPngFile(const QString& path) {
    // Tested first so that a missing file raises EFOpenError, and only one that cannot be read as
    // a picture raises EInvalidGraphic.
    if (!FileExists(path))
        throw EFOpenError(Format(Text::CannotOpen, {path, Text::NoSuchFile}));
    // A picture of another format under a .png name is read too.
    const QImage image = ReadPictureFile(path);
    if (image.isNull())
        throw EInvalidGraphic(Text::InvalidPng);
    return image;
}

QString BoardResource(int color) {
    switch (color) {
    case 1:
        return PngResource::KokubanBackWhite;
    case 2:
        return PngResource::KokubanBackJetBlack;
    case 3:
        return PngResource::KokubanBackYellow;
    // Any colour other than 1, 2 or 3 gets the green board.
    default:
        return PngResource::KokubanBackGreen;
    }
}

// "black.jpg" -> "black.composing.jpg": same folder, same format.
QString ComposingName(const QString& outputPath) {
    // Only the part after the last dot counts as the suffix, so "a.b.jpg" becomes
    // "a.b.composing.jpg" and "board" becomes "board.composing". Staying in the same folder keeps
    // the later rename within one file system.
    const QFileInfo info(outputPath);
    const QString suffix = info.suffix();
    const QString stem =
        suffix.isEmpty() ? outputPath : outputPath.left(outputPath.size() - suffix.size() - 1);
    return stem + Text::ComposingSuffix + (suffix.isEmpty() ? QString() : "." + suffix);
}

} // namespace

QImage LoadPngResource(const QString& name) {
    QImage image(Text::ResourcePath.arg(name), "PNG");
    // A null image means the resource is missing or could not be decoded; both are reported as not
    // found.
    if (image.isNull())
        throw EResNotFound(Format(Text::ResNotFound, {name}));
    return image;
}

void DrawPngResource(QPainter& dc, int x, int y, const QString& name) {
    dc.drawImage(x, y, LoadPngResource(name));
}

void DrawPngResourceCentered(QPainter& dc, const QRect& rect, const QString& name) {
    DrawCentered(dc, rect, LoadPngResource(name));
}

void DrawLoadingPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::Loading);
}
void DrawKokubanBackPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::KokubanBack);
}
void DrawBtnYesPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::BtnYes);
}
void DrawBtnNoPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::BtnNo);
}
void DrawDialogBackPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::DialogBack);
}
void DrawBtnClosePng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::BtnClose);
}
void DrawBtnConnectPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::BtnConnect);
}
void DrawKokubanCheckPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::KokubanCheck);
}
void DrawSelectFolderBackPng(QPainter& dc, const QRect& rect) {
    DrawPngResourceCentered(dc, rect, PngResource::SelectFolderBack);
}
void DrawOptionBtnPng(QPainter& dc, int x, int y) {
    DrawPngResource(dc, x, y, PngResource::OptionBtn);
}
void DrawBtnSelectFolderPng(QPainter& dc, const QRect& rect, bool pressed) {
    DrawPngResourceCentered(dc, rect,
                            pressed ? PngResource::BtnSelectFolderDown : PngResource::BtnSelectFolderNormal);
}
void DrawBtnCloseXPng(QPainter& dc, const QRect& rect, bool hot) {
    DrawPngResourceCentered(dc, rect, hot ? PngResource::BtnCloseXHot : PngResource::BtnCloseXNormal);
}

void DrawLoadingFramePng(QPainter& dc, const QRect& rect, int counter) {
    // The remainder keeps the sign of a negative counter, so the count is added and the remainder
    // taken again: with 8 frames, -1 gives -1, then 7.
    const int frame = (counter % PngResource::LoadingFrameCount + PngResource::LoadingFrameCount) %
                      PngResource::LoadingFrameCount;
    // The frame number is padded to two digits, so frame 3 is looked up as "03".
    DrawPngResourceCentered(
        dc, rect, PngResource::LoadingFramePrefix + QStringLiteral("%1").arg(frame, 2, 10, QLatin1Char('0')));
}

bool PngStreamToBmpStream(TStream& source, TStream& target) {
    const QImage image = ReadPng(source.ReadToEnd());
    if (image.isNull())
        throw EInvalidGraphic(Text::InvalidPng);
    // The BMP is built in memory first, so target receives nothing when the conversion fails.
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&buffer, "BMP").write(image))
        throw EInvalidGraphic(Text::InvalidPng);
    target.WriteBuffer(bmp);
    return true;
}

QImage ComposeKokubanPng(const QString& frontPath, const QString& backPath, int color) {
    const QImage front = LoadPngFile(frontPath);
    // An empty or missing background path falls back to the board of the given colour, but a
    // background file that exists and cannot be read raises. A missing front picture raises as
    // well.
    const QImage back = !backPath.isEmpty() && FileExists(backPath) ? LoadPngFile(backPath)
                                                                    : LoadPngResource(BoardResource(color));
    QImage picture = NewBitmap24(front.width(), front.height());
    if (picture.isNull())
        throw EInvalidGraphic(Text::InvalidPng);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The front picture sets the size, and the background is stretched to it without keeping its
    // proportions. It has to be painted first so that it shows through the transparent parts of
    // the front.
    painter.drawImage(picture.rect(), back);
    painter.drawImage(0, 0, front);
    return picture;
}

void CreateKokubanImage(const QString& frontPath, const QString& backPath, const QString& outputPath,
                        int color) {
    const QString composing = ComposingName(outputPath);
    // Removes what an interrupted run may have left, so that a file found after the call was
    // written by this one.
    QFile::remove(composing);
    const int result =
        CreateKokubanImage3(QFile::encodeName(frontPath).constData(), QFile::encodeName(backPath).constData(),
                            QFile::encodeName(composing).constData(), color);
    if (result != KokubanComposeResult::Ok) {
        QFile::remove(composing);
        throw EKokubanImageError(Format(Text::ComposerFailed, {result}));
    }
    // A result of Ok is not enough: an absent or empty file must not replace the existing picture.
    if (!FileExists(composing) || QFileInfo(composing).size() == 0) {
        QFile::remove(composing);
        throw EKokubanImageError(Format(Text::ComposerWroteNothing, {outputPath}));
    }
    // rename() replaces the old picture in one step.
    if (std::rename(QFile::encodeName(composing).constData(), QFile::encodeName(outputPath).constData()) !=
        0) {
        // The old picture is still in place here; only the new one is given up.
        QFile::remove(composing);
        throw EKokubanImageError(Format(Text::ReplaceFailed, {outputPath}));
    }
}
