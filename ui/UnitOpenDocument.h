#pragma once
// Opening a document or a web page with the desktop's program, and telling
// the user when the desktop cannot (no program for the file, no browser), so
// a click never ends in nothing.

#include <QString>

class QWidget;

// Opens the local file or the http(s) address; when the desktop refuses, a
// warning over AOwner names what did not open. False then.
bool OpenDocument(QWidget* AOwner, const QString& APathOrAddress);
