#pragma once
// Tells the web service at start-up which version of TarvisolConnect runs on
// which machine. Failures only reach the log.

#include <QString>

// Sends the start-up request; never raises.
void SendStartupAnalytics();

// The "ec" value for a program's display name: its UTF-8 bytes, percent-encoded.
QString EncodeAppTitle(const QString& title);
