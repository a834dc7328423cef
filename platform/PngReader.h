#pragma once
// Pictures from outside (the tablet, the web service, template folders) read
// with bounds: a PNG's chunk structure is walked before the decoder sees a
// byte, so a chunk that claims more bytes than the file holds, a text or
// profile chunk of any length, or a picture far larger than the system draws
// costs neither memory nor time.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

// The longest side of a picture read from outside: four times the width of
// the blackboard picture (1002 x 752), the largest the system draws.
inline constexpr int MaxPictureSide = 4096;
// A picture file larger than this is not read.
inline constexpr int64_t MaxPictureFileBytes = 64 * 1024 * 1024;

// Whether the bytes begin with the PNG signature.
bool IsPngData(const QByteArray& bytes);

// Whether a picture of that size may be decoded.
bool PictureSizeFits(const QSize& size);

// The picture size a PNG's header declares; an invalid size when the bytes
// begin with no PNG header.
QSize PngHeaderSize(const QByteArray& bytes);

// The chunks of a PNG that make its picture: the critical chunks and the
// transparency, up to the end chunk. Other ancillary chunks (texts, colour
// profiles, animation) are left out. Image data that inflates to more than
// the picture's rows is inflated no further than the rows and handed on as
// their image data alone. Empty when the bytes are no PNG, a chunk runs past
// the end of the bytes, the first chunk is no header, or the header's size
// does not fit.
QByteArray PicturePngChunks(const QByteArray& bytes);

// The PNG of the bytes, read from PicturePngChunks; a null image when there
// is none.
QImage ReadPng(const QByteArray& bytes);

// The picture of a file: a PNG (told by its signature) as ReadPng, another
// format Qt reads when the size its header declares fits. A null image when
// the file cannot be read, is larger than MaxPictureFileBytes or holds no
// picture that fits.
QImage ReadPictureFile(const QString& path);
