#pragma once
// The "ANSI" code page of the system is CP932 (Japanese Windows). Every
// conversion between it and UTF-16 goes through here; the locale's encoding is
// never used.

#include <QByteArray>
#include <QString>

inline constexpr const char* AnsiCodePageName = "CP932";

// UTF-16 to CP932. A character that CP932 cannot hold becomes "?", as Windows
// writes it; `lossless` (when given) tells whether every character fitted.
QByteArray UnicodeToAnsi(const QString& text, bool* lossless = nullptr);

// CP932 to UTF-16. A byte sequence that is not CP932 becomes U+30FB, the code
// page's default character; `valid` (when given) tells whether all bytes were valid.
QString AnsiToUnicode(const QByteArray& bytes, bool* valid = nullptr);

// The same for any code page iconv knows ("UTF-8", "UTF-16LE", "CP932", ...).
QByteArray EncodeCodePage(const QString& text, const char* codePage, bool* lossless = nullptr);
QString DecodeCodePage(const QByteArray& bytes, const char* codePage, bool* valid = nullptr);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(const QByteArray& bytes);
