#pragma once
// The run-time library's string, format and path routines the system's code is
// written against, with the same rules (Delphi-style Format, Trim by "<= space").

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <variant>

// One argument of Format: text, integer or floating point.
class FormatArg {
public:
    FormatArg(const QString& s) : FValue(s) {}
    FormatArg(const char* s) : FValue(QString::fromUtf8(s)) {}
    FormatArg(QStringView s) : FValue(s.toString()) {}
    FormatArg(int v) : FValue(int64_t(v)) {}
    FormatArg(long v) : FValue(int64_t(v)) {}
    FormatArg(long long v) : FValue(int64_t(v)) {}
    FormatArg(unsigned v) : FValue(uint64_t(v)) {}
    FormatArg(unsigned long v) : FValue(uint64_t(v)) {}
    FormatArg(unsigned long long v) : FValue(uint64_t(v)) {}
    FormatArg(double v) : FValue(v) {}

    const std::variant<QString, int64_t, uint64_t, double>& Value() const { return FValue; }

private:
    std::variant<QString, int64_t, uint64_t, double> FValue;
};

// Format with the platform's specifiers: %[index:][-][width][.prec]type with the
// types d u x X s f g e n (thousands) and %% . Bad specifiers or argument kinds
// raise EConvertError.
QString Format(QStringView fmt, std::initializer_list<FormatArg> args);

// Removes leading and trailing characters up to and including the space (controls too).
QString Trim(const QString& s);
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);
bool SameText(const QString& a, const QString& b);

// Paths. The delimiter is the native one ('/').
inline constexpr QChar PathDelim = u'/';
QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
QString ExtractFileName(const QString& path); // after the last delimiter
QString ExtractFilePath(const QString& path); // up to and including the last delimiter
QString ExtractFileDir(const QString& path);  // without the trailing delimiter
QString ExtractFileExt(const QString& path);  // with the dot, empty when none
QString ChangeFileExt(const QString& path, const QString& ext);
QString CombinePath(const QString& folder, const QString& name);

bool FileExists(const QString& path); // a file (not a folder)
bool DirectoryExists(const QString& path);
bool ForceDirectories(const QString& path); // all missing levels; true when the folder exists afterwards
bool DeleteFile(const QString& path);
bool RemoveDir(const QString& path);                     // an empty folder
bool RenameFile(const QString& from, const QString& to); // never replaces an existing target
// Replaces (or creates) the file with the bytes as a whole: a reader sees the old
// file or the new one, never a part. On failure the reason goes to error.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Integer conversions with the platform's rules ("$" hexadecimal accepted).
int StrToIntDef(const QString& s, int def);
int64_t StrToInt64Def(const QString& s, int64_t def);
int StrToInt(const QString& s); // EConvertError "'%s' is not a valid integer value"

// Sleeps the calling thread.
void Sleep(unsigned milliseconds);
