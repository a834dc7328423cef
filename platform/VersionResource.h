#pragma once
// The platform's version-information calls, read straight from a Windows
// executable or DLL (PE32 or PE32+): the resource section, the RT_VERSION
// entry and the VS_VERSIONINFO block inside it. Every offset and size in the
// file is checked, so a damaged or hostile file gives "no version
// information", never a read outside the file or an endless walk.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

class QIODevice;

// The VS_VERSIONINFO block of the image (the whole block, as
// GetFileVersionInfo copies it); empty when there is none or the file is
// malformed or unreadable.
QByteArray GetFileVersionInfoBlock(const QString& fileName);
QByteArray GetFileVersionInfoBlock(QIODevice& image);

// VerQueryValue: the value of a sub-block path such as "\VarFileInfo\Translation"
// or "\StringFileInfo\041104b0\FileVersion" (names compared without regard to
// case; "\" is the root's fixed file information). Text values come as their
// UTF-16LE bytes as stored (the terminating zero may be among them). Nothing
// when the path is missing or the block is malformed on the way.
std::optional<QByteArray> VerQueryValue(const QByteArray& block, QStringView subBlock);
