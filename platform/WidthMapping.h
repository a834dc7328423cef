#pragma once
// The system locale's mapping between full-width and half-width characters
// (Japanese Windows): ASCII and the space against their full-width forms,
// half-width katakana against full-width katakana (a kana with its voiced or
// semi-voiced mark is one full-width character), the Japanese punctuation and
// the full-width currency signs. Every other character stays as it is; hiragana
// and kanji have no half-width form.

#include <QString>

QString MapToFullWidth(const QString& text);
QString MapToHalfWidth(const QString& text);
