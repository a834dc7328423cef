#pragma once
// What the tests of the offered templates and the template updater share:
// pictures made by the test.

#include "TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QStringList>

namespace kokubantest {

// PNG bytes of a picture of that size: a colour gradient, transparent in its
// upper left quarter.
QByteArray PngBytes(int width, int height);
QImage DecodePicture(const QByteArray& bytes);

} // namespace kokubantest
