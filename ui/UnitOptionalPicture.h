#pragma once
// Pictures a form can do without for a while: a missing resource gives an
// empty picture of the size the form lays out with, so the form still opens
// and lays out; the miss is written to the debug output once per name.

#include <QImage>
#include <QSize>
#include <QString>

// The bitmap resource (":/bmp/<name>"), else a transparent picture of AFallback.
QImage OptionalBitmap(const QString& AName, QSize AFallback = {});
// The PNG resource, else a transparent picture of AFallback.
QImage OptionalPng(const QString& AName, QSize AFallback = {});
