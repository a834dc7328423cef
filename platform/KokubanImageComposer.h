#pragma once
// Our own stand-in for the maker's blackboard-image composer (a function of an
// outside library on the original platform). It composes one blackboard
// picture from a front picture (the board's frame and printing, transparent
// where the board shows) and a background picture, and writes it to a file.

// Result codes of CreateKokubanImage3.
namespace KokubanComposeResult {
inline constexpr int Ok = 0;
inline constexpr int BadArgument = -1; // a path missing
inline constexpr int FrontUnreadable = -2;
inline constexpr int WriteFailed = -3; // unknown output format or the file could not be written
} // namespace KokubanComposeResult

// Paths are native file-system paths (QFile::encodeName: UTF-8 here). The background is stretched
// over the front picture's size; when backPath is empty or unreadable, the plain
// board of the colour is used instead (colour ordinals: 0 green, 1 white,
// 2 jet black, 3 yellow, others green). The output is written in the format of
// outPath's extension (".jpg"/".jpeg" JPEG, ".png", ".bmp").
int CreateKokubanImage3(const char* frontPath, const char* backPath, const char* outPath, int color);
