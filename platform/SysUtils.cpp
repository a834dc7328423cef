/*
 * Builds text from format strings and typed arguments, trims and compares strings, splits and
 * joins paths, works on files and folders, and turns text into integers. The routines keep no
 * state between calls. Formatting raises EConvertError on a bad specifier, and strict integer
 * conversion does so on bad text; the file routines answer with false instead. Integer conversions
 * share one 64-bit parser and differ in their range check and in what they do on failure.
 */
#include "platform/SysUtils.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <thread>

namespace {

// The message quotes the whole format string, not the failing specifier. Being noreturn, it lets
// callers read the variant right after a failed kind check without a further branch.
[[noreturn]] void RaiseFormatError(QStringView fmt) {
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

// Width is a minimum: text already that long comes back whole, never cut, and a zero or negative
// width adds nothing.
QString Pad(QString text, int width, bool leftAlign) {
    if (width <= text.size())
        return text;
    const QString fill(width - text.size(), u' ');
    return leftAlign ? text + fill : fill + text;
}

QString WithThousands(const QString& digits) {
    // digits: optional '-' then digits, optional fraction
    int dot = digits.indexOf(u'.');
    QString intPart = dot < 0 ? digits : digits.left(dot);
    const QString frac = dot < 0 ? QString() : digits.mid(dot);
    const bool neg = intPart.startsWith(u'-');
    if (neg)
        intPart.remove(0, 1);
    QString out;
    for (int i = 0; i < intPart.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three. For
        // "-1234567.50" the sign and ".50" are set aside, commas fall before indexes 1 and 4 of
        // "1234567", and the result is "-1,234,567.50".
        if (i > 0 && (intPart.size() - i) % 3 == 0)
            out += u',';
        out += intPart[i];
    }
    return (neg ? QStringLiteral("-") : QString()) + out + frac;
}

} // namespace

// Walks the format once, copying plain characters. For each specifier it reads index, width and
// precision, converts one argument, then pads. The variable next holds the position of the
// argument to use and moves on by one per conversion; arguments left over are ignored.
QString Format(QStringView fmt, std::initializer_list<FormatArg> args) {
    QString out;
    const FormatArg* argv = args.begin();
    const int argc = int(args.size());
    int next = 0;
    const int n = int(fmt.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = fmt[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++i >= n)
            RaiseFormatError(fmt);
        // A doubled percent sign prints one and uses no argument.
        if (fmt[i] == u'%') {
            out += u'%';
            continue;
        }
        // Reads digits at i and tells whether there were any. With none the value becomes 0, so a
        // missing width means no padding and "%.f" means precision 0, unlike "%f", which keeps -1.
        auto readNumber = [&](int& value) {
            bool any = false;
            value = 0;
            if (i < n && fmt[i] == u'*') {
                if (next >= argc || !std::holds_alternative<int64_t>(argv[next].Value()))
                    RaiseFormatError(fmt);
                value = int(std::get<int64_t>(argv[next++].Value()));
                ++i;
                return true;
            }
            while (i < n && fmt[i].isDigit()) {
                value = value * 10 + fmt[i].digitValue();
                ++i;
                any = true;
            }
            return any;
        };
        int number = 0;
        // Digits are an index only when a colon follows. In "%5d" there is none, so i goes back
        // and the 5 is read again as the width.
        const int save = i;
        if (readNumber(number) && i < n && fmt[i] == u':') {
            // Indexes count from zero, and later specifiers carry on from there: "%1:s %s" takes
            // arguments 1 and 2. An index past the end is caught by the argc test below.
            next = number;
            ++i;
        } else {
            i = save;
        }
        bool leftAlign = false;
        if (i < n && fmt[i] == u'-') {
            leftAlign = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        int precision = -1;
        if (i < n && fmt[i] == u'.') {
            ++i;
            readNumber(precision);
        }
        if (i >= n || next >= argc)
            RaiseFormatError(fmt);
        const QChar type = fmt[i].toLower();
        // Case is dropped to choose the conversion; only hexadecimal looks at it again, so "%E"
        // prints the same as "%e".
        const bool upper = fmt[i].isUpper();
        const auto& value = argv[next++].Value();
        QString text;
        switch (type.unicode()) {
        case u's':
            if (!std::holds_alternative<QString>(value))
                RaiseFormatError(fmt);
            text = std::get<QString>(value);
            if (precision >= 0)
                text = text.left(precision);
            break;
        case u'd':
        case u'u':
        case u'x': {
            const bool hex = type == u'x';
            if (std::holds_alternative<int64_t>(value)) {
                const int64_t v = std::get<int64_t>(value);
                // The cast shows a negative value as 64-bit two's complement: -1 gives sixteen f
                // digits, even when it was passed as an int.
                text = hex ? QString::number(quint64(v), 16) : QString::number(v);
            } else if (std::holds_alternative<uint64_t>(value)) {
                text = QString::number(std::get<uint64_t>(value), hex ? 16 : 10);
            } else {
                RaiseFormatError(fmt);
            }
            if (hex && upper)
                text = text.toUpper();
            // For integers precision is the least number of digits, sign not counted: -42 with
            // "%.5d" becomes "-00042".
            if (precision > 0) {
                const bool neg = text.startsWith(u'-');
                QString digits = neg ? text.mid(1) : text;
                if (digits.size() < precision)
                    digits = QString(precision - digits.size(), u'0') + digits;
                text = (neg ? QStringLiteral("-") : QString()) + digits;
            }
            break;
        }
        case u'f':
        case u'n':
        case u'e':
        case u'g': {
            double v = 0;
            if (std::holds_alternative<double>(value))
                v = std::get<double>(value);
            else if (std::holds_alternative<int64_t>(value))
                v = double(std::get<int64_t>(value));
            else if (std::holds_alternative<uint64_t>(value))
                v = double(std::get<uint64_t>(value));
            else
                RaiseFormatError(fmt);
            // Without a precision, g gets 15 significant digits and the others two decimals.
            const int prec = precision < 0 ? (type == u'g' ? 15 : 2) : precision;
            const char f = type == u'n' ? 'f' : char(type.unicode());
            text = QString::number(v, f, prec);
            if (type == u'n')
                text = WithThousands(text);
            break;
        }
        default:
            RaiseFormatError(fmt);
        }
        // Padding comes last, so width also counts signs, commas and precision zeros: 3.14159 with
        // "%8.3f" is "3.142" after three spaces.
        out += Pad(text, width, leftAlign);
    }
    return out;
}

QString Trim(const QString& s) {
    int first = 0;
    int last = int(s.size()) - 1;
    while (first <= last && s[first].unicode() <= u' ')
        ++first;
    while (last >= first && s[last].unicode() <= u' ')
        --last;
    // When everything is trimmed away, first ends one past last, the length is 0 and the result is
    // empty.
    return s.mid(first, last - first + 1);
}

QString TrimLeft(const QString& s) {
    int first = 0;
    while (first < s.size() && s[first].unicode() <= u' ')
        ++first;
    return s.mid(first);
}

QString TrimRight(const QString& s) {
    int last = int(s.size()) - 1;
    while (last >= 0 && s[last].unicode() <= u' ')
        --last;
    return s.left(last + 1);
}

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// An empty path becomes "/", which CombinePath passes on.
QString IncludeTrailingPathDelimiter(const QString& path) {
    return path.endsWith(PathDelim) ? path : path + PathDelim;
}

QString ExcludeTrailingPathDelimiter(const QString& path) {
    QString p = path;
    // The size test keeps the root "/" whole. Only one delimiter is removed, so "a//" becomes
    // "a/".
    if (p.size() > 1 && p.endsWith(PathDelim))
        p.chop(1);
    return p;
}

// Without a delimiter lastIndexOf gives -1, so the whole path is the name and ExtractFilePath
// returns empty. The two results joined always give the path back.
QString ExtractFileName(const QString& path) {
    return path.mid(path.lastIndexOf(PathDelim) + 1);
}

QString ExtractFilePath(const QString& path) {
    return path.left(path.lastIndexOf(PathDelim) + 1);
}

QString ExtractFileDir(const QString& path) {
    const int i = int(path.lastIndexOf(PathDelim));
    if (i < 0)
        return {};
    // For "/a" the delimiter is the root itself and must stay, so the folder is "/" and not empty.
    return i == 0 ? path.left(1) : path.left(i);
}

QString ExtractFileExt(const QString& path) {
    const int dot = int(path.lastIndexOf(u'.'));
    // A dot before the last delimiter belongs to a folder name: "/a.d/b" has no extension.
    if (dot < 0 || dot < path.lastIndexOf(PathDelim))
        return {};
    return path.mid(dot);
}

// The new extension must bring its own dot. Only the last one is replaced: "a.tar.gz" with ".zip"
// gives "a.tar.zip".
QString ChangeFileExt(const QString& path, const QString& ext) {
    const int dot = int(path.lastIndexOf(u'.'));
    if (dot < 0 || dot < path.lastIndexOf(PathDelim))
        return path + ext;
    return path.left(dot) + ext;
}

QString CombinePath(const QString& folder, const QString& name) {
    return IncludeTrailingPathDelimiter(folder) + name;
}

bool FileExists(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

bool DirectoryExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool ForceDirectories(const QString& path) {
    if (path.isEmpty())
        return false;
    return QDir().mkpath(path) && DirectoryExists(path);
}

bool DeleteFile(const QString& path) {
    return FileExists(path) && QFile::remove(path);
}

bool RemoveDir(const QString& path) {
    return !path.isEmpty() && QDir().rmdir(path);
}

bool RenameFile(const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty())
        return false;
    // The kernel refuses an existing target itself, so nothing that appears
    // between a test and the rename is ever replaced.
    if (renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                  RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors can mean that the no-replace flag or the call is not supported.
    // Others, such as EEXIST for a taken target, are final and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
        return false;
    return QDir().rename(from, to);
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    // Written beside the target and renamed over it, even where the folder is held open.
    file.setDirectWriteFallback(false);
    // The order matters: a failed or short write skips commit, which alone puts the new content in
    // place, so the old file stays as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

namespace {
// Accepts "$1F" and "0x1F" as 31, otherwise decimal, with blanks around it trimmed. Text beyond
// the signed 64-bit range fails, and out is left untouched on failure.
bool ParseInt64(const QString& text, int64_t& out) {
    const QString s = Trim(text);
    if (s.isEmpty())
        return false;
    bool ok = false;
    qlonglong v = 0;
    if (s.startsWith(u'$'))
        v = s.mid(1).toLongLong(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = s.mid(2).toLongLong(&ok, 16);
    else
        v = s.toLongLong(&ok, 10);
    if (ok)
        out = v;
    return ok;
}
} // namespace

int StrToIntDef(const QString& s, int def) {
    int64_t v = 0;
    // The range is checked in 64 bits before narrowing: "$80000000" is 2147483648, one past the
    // top, and yields def instead of wrapping.
    if (!ParseInt64(s, v) || v < INT32_MIN || v > INT32_MAX)
        return def;
    return int(v);
}

int64_t StrToInt64Def(const QString& s, int64_t def) {
    int64_t v = 0;
    return ParseInt64(s, v) ? v : def;
}

int StrToInt(const QString& s) {
    int64_t v = 0;
    if (!ParseInt64(s, v) || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return int(v);
}

void Sleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
