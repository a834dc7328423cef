/*
 * Keeps one registry hive as a tree of keys and turns it into text and back. ParseHive reads the
 * bytes line by line: a key line selects or makes a key, the value lines after it fill that key,
 * and the first error throws, so a half-read tree is never returned. WriteHive walks the tree and
 * writes the same form. Lookups compare names through FoldName: sub-keys stay sorted by folded
 * name for a binary search, while values keep their order of arrival and are found through
 * FValueIndex, which must match FValues after each change.
 */
#include "platform/RegistryHive.h"

#include "platform/CodePage.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace reghive {

namespace {

// Written as the first line and compared whole on reading, so changing it makes the hive files
// already on disk unreadable.
const QByteArray HiveHeader = QByteArrayLiteral("TARVISOL REGISTRY HIVE 1");
const QString KeySeparator = QStringLiteral("\\");

// Type tags of the file form.
struct TTypeTag {
    TRegDataType Type;
    QLatin1StringView Tag;
};
// Serves both directions, TagOf and ParseValueLine. rdUnknown has no entry, which is how the
// parser tells that no tag matched.
constexpr TTypeTag TypeTags[] = {
    {TRegDataType::rdString, QLatin1StringView("string")},
    {TRegDataType::rdExpandString, QLatin1StringView("expand")},
    {TRegDataType::rdInteger, QLatin1StringView("dword")},
    {TRegDataType::rdInt64, QLatin1StringView("qword")},
    {TRegDataType::rdBinary, QLatin1StringView("binary")},
};

// The characters quoted text writes as a backslash and a letter; every other
// control character and unpaired surrogate becomes \uXXXX.
struct TEscape {
    char16_t Char;
    char16_t Letter;
};
constexpr TEscape Escapes[] = {{u'"', u'"'}, {u'\\', u'\\'}, {u'\n', u'n'}, {u'\r', u'r'}, {u'\t', u't'}};

QChar EscapeLetter(char16_t c) {
    for (const TEscape& e : Escapes)
        if (e.Char == c)
            return QChar(e.Letter);
    return {};
}

QChar EscapedChar(QChar letter) {
    for (const TEscape& e : Escapes)
        if (e.Letter == letter.unicode())
            return QChar(e.Char);
    return {};
}

QLatin1StringView TagOf(TRegDataType type) {
    for (const TTypeTag& t : TypeTags)
        if (t.Type == type)
            return t.Tag;
    return {};
}

bool LessByFold(const std::unique_ptr<TRegKey>& key, const QString& folded) {
    return FoldName(key->Name()) < folded;
}

// Where the sub-key of that folded name is in the sorted sub-keys, or would go,
// and whether it is there.
template <typename SubKeys> auto SubKeyPlace(SubKeys& subKeys, const QString& folded) {
    // The search needs sub-keys sorted by folded name. It stops at the first name not less than
    // folded, so a second comparison tells a match from an insertion point: with A and C stored, B
    // gives the place of C and false.
    const auto it = std::lower_bound(subKeys.begin(), subKeys.end(), folded, LessByFold);
    return std::pair{it, it != subKeys.end() && FoldName((*it)->Name()) == folded};
}

// ---- writing ----

void AppendHex4(QString& out, char16_t unit) {
    out += QStringLiteral("\\u") + QString::number(unsigned(unit), 16).toUpper().rightJustified(4, u'0');
}

QString Quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A proper surrogate pair passes unchanged and uses up two units. A lone half falls
        // through to the escape below, because toUtf8 would put a replacement character in its
        // place.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text[i];
            out += text[++i];
            continue;
        }
        if (const QChar letter = EscapeLetter(c); !letter.isNull()) {
            out += u'\\';
            out += letter;
        } else if (c < 0x20 || c == 0x7F || QChar::isSurrogate(c)) {
            AppendHex4(out, c);
        } else {
            out += QChar(c);
        }
    }
    out += u'"';
    return out;
}

// Expects a known type and, for rdInteger, a Number in the 32-bit range: the parser refuses an
// empty tag or a larger dword, and the whole hive with it.
QString ValueLine(const TRegValue& value) {
    QString data;
    switch (value.Type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString:
        data = Quote(value.Text);
        break;
    case TRegDataType::rdInteger:
    case TRegDataType::rdInt64:
        data = QString::number(value.Number);
        break;
    case TRegDataType::rdBinary:
        data = QString::fromLatin1(value.Bytes.toHex());
        break;
    case TRegDataType::rdUnknown:
        break;
    }
    return Quote(value.Name) + u'=' + TagOf(value.Type) + u':' + data + u'\n';
}

void WriteKey(const TRegKey& key, const QString& path, QString& out) {
    // A key with values, or a leaf, needs its own line; the others follow from
    // their sub-keys (and the root always exists).
    const bool isRoot = path.isEmpty();
    if (!key.Values().empty() || (key.SubKeys().empty() && !isRoot)) {
        out += QStringLiteral("\n[") + Quote(path) + QStringLiteral("]\n");
        for (const TRegValue& value : key.Values())
            out += ValueLine(value);
    }
    for (const auto& sub : key.SubKeys())
        WriteKey(*sub, isRoot ? sub->Name() : path + KeySeparator + sub->Name(), out);
}

// ---- reading ----

class THiveParser {
public:
    THiveParser(const QString& fileName) : FFileName(fileName) {}

    TRegKey Parse(const QByteArray& bytes) {
        TRegKey root;
        TRegKey* current = nullptr;
        const QList<QByteArrayView> lines = SplitLines(bytes);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            FLineNumber = int(i + 1);
            QByteArrayView raw = lines[i];
            if (raw.endsWith('\r'))
                raw.chop(1);
            if (i == 0) {
                if (raw != HiveHeader)
                    Fail(QStringLiteral("not a registry hive"));
                continue;
            }
            if (raw.isEmpty())
                continue;
            // Checked before decoding, because fromUtf8 would quietly swap bad bytes for
            // replacement characters.
            if (!IsValidUtf8(raw.toByteArray()))
                Fail(QStringLiteral("not UTF-8 text"));
            FText = QString::fromUtf8(raw);
            FPos = 0;
            if (FText.startsWith(u'[')) {
                // A second line for the same key, in whatever case, finds the key already made and
                // goes on filling it; only a repeated value name is an error.
                current = &root.Create(ParseKeyLine());
            } else {
                if (!current)
                    Fail(QStringLiteral("a value before the first key"));
                TRegValue value = ParseValueLine();
                if (current->FindValue(value.Name))
                    Fail(Format(u"the value \"%s\" appears twice", {value.Name}));
                current->SetValue(value);
            }
        }
        // An empty file never enters the loop, so the header check there cannot catch it.
        if (lines.isEmpty()) {
            FLineNumber = 1;
            Fail(QStringLiteral("not a registry hive"));
        }
        return root;
    }

private:
    // The views point into bytes, which must outlive them. A final line break adds no empty line:
    // "a\nb\n" and "a\nb" both give two lines.
    static QList<QByteArrayView> SplitLines(const QByteArray& bytes) {
        QList<QByteArrayView> lines;
        qsizetype start = 0;
        while (start < bytes.size()) {
            qsizetype end = bytes.indexOf('\n', start);
            if (end < 0)
                end = bytes.size();
            lines.append(QByteArrayView(bytes).sliced(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    [[noreturn]] void Fail(const QString& reason) const {
        throw ERegistryException(
            Format(u"The registry file \"%s\" is damaged (line %d: %s); it is left as it is.",
                   {FFileName, FLineNumber, reason}));
    }

    bool AtEnd() const { return FPos >= FText.size(); }

    void Expect(QChar c) {
        if (AtEnd() || FText[FPos] != c)
            Fail(Format(u"'%s' expected at column %d", {QString(c), int(FPos + 1)}));
        ++FPos;
    }

    void ExpectEnd() {
        if (!AtEnd())
            Fail(Format(u"unexpected text at column %d", {int(FPos + 1)}));
    }

    static int HexDigit(QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    // Starts at the opening quote and leaves FPos just past the closing one. A character is
    // consumed before it is judged, so FPos, counted from 0, is by then its column counted from 1.
    QString ParseQuoted() {
        Expect(u'"');
        QString out;
        while (true) {
            if (AtEnd())
                Fail(QStringLiteral("unterminated quoted text"));
            const QChar c = FText[FPos++];
            if (c == u'"')
                return out;
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                Fail(Format(u"unescaped control character at column %d", {int(FPos)}));
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (AtEnd())
                Fail(QStringLiteral("unterminated quoted text"));
            const QChar letter = FText[FPos++];
            if (const QChar escaped = EscapedChar(letter); !escaped.isNull()) {
                out += escaped;
            } else if (letter == u'u') {
                unsigned unit = 0;
                // Each digit shifts the earlier ones up by 16: 001F gives 1 * 16 + 15 = 31. The
                // unit is added as it is, so a lone surrogate comes back unchanged.
                for (int k = 0; k < 4; ++k) {
                    const int digit = AtEnd() ? -1 : HexDigit(FText[FPos]);
                    if (digit < 0)
                        Fail(Format(u"bad \\u escape at column %d", {int(FPos + 1)}));
                    unit = unit * 16 + unsigned(digit);
                    ++FPos;
                }
                out += QChar(char16_t(unit));
            } else {
                Fail(Format(u"unknown escape at column %d", {int(FPos)}));
            }
        }
    }

    // An empty path is valid: it gives an empty list, for which Create returns the root, and so
    // the root's own values find their way back.
    QStringList ParseKeyLine() {
        Expect(u'[');
        const QString path = ParseQuoted();
        Expect(u']');
        ExpectEnd();
        // The file holds paths without a leading or trailing backslash.
        const std::optional<QStringList> names =
            path.startsWith(KeySeparator) || path.endsWith(KeySeparator) ? std::nullopt : SplitKeyPath(path);
        if (!names)
            Fail(Format(u"bad key path \"%s\"", {path}));
        return *names;
    }

    // Takes the whole rest of the line, so nothing may follow the number. from_chars accepts no
    // leading plus or space and reports a number outside T: 2147483648 fails as a dword but is
    // read as a qword.
    template <typename T> T ParseNumber() {
        const QByteArray digits = FText.sliced(FPos).toLatin1();
        T number{};
        const auto [end, error] =
            std::from_chars(digits.constData(), digits.constData() + digits.size(), number);
        if (error != std::errc() || end != digits.constData() + digits.size() || digits.isEmpty())
            Fail(Format(u"bad number at column %d", {int(FPos + 1)}));
        FPos = FText.size();
        return number;
    }

    QByteArray ParseHex() {
        const QStringView hex = QStringView(FText).sliced(FPos);
        if (hex.size() % 2 != 0)
            Fail(QStringLiteral("odd number of hex digits"));
        // Each byte is set below or Fail throws, so no uninitialised byte gets out. The digits a1
        // give 10 * 16 + 1 = 161; no digits give an empty array.
        QByteArray bytes(hex.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
            if (high < 0 || low < 0)
                Fail(Format(u"bad hex digit at column %d", {int(FPos + 2 * i + 1)}));
            bytes[i] = char(high * 16 + low);
        }
        FPos = FText.size();
        return bytes;
    }

    TRegValue ParseValueLine() {
        TRegValue value;
        value.Name = ParseQuoted();
        Expect(u'=');
        // The search starts after the equals sign, so a colon in the quoted name does not count.
        // Without a colon the tag is empty and the type stays rdUnknown, so Fail throws before
        // colon + 1 is used.
        const qsizetype colon = FText.indexOf(u':', FPos);
        const QStringView tag = colon < 0 ? QStringView() : QStringView(FText).sliced(FPos, colon - FPos);
        for (const TTypeTag& t : TypeTags)
            if (tag == t.Tag)
                value.Type = t.Type;
        if (value.Type == TRegDataType::rdUnknown)
            Fail(Format(u"unknown value type at column %d", {int(FPos + 1)}));
        FPos = colon + 1;
        switch (value.Type) {
        case TRegDataType::rdString:
        case TRegDataType::rdExpandString:
            value.Text = ParseQuoted();
            // Quoted text ends at its quote, so the rest of the line needs this check; the number
            // and hex readers consume the line to its end.
            ExpectEnd();
            break;
        case TRegDataType::rdInteger:
            value.Number = ParseNumber<int32_t>();
            break;
        case TRegDataType::rdInt64:
            value.Number = ParseNumber<int64_t>();
            break;
        case TRegDataType::rdBinary:
            value.Bytes = ParseHex();
            break;
        case TRegDataType::rdUnknown:
            break;
        }
        return value;
    }

    const QString& FFileName;
    int FLineNumber = 0;
    QString FText;
    qsizetype FPos = 0;
};

} // namespace

// Folds each code unit by itself, so the length never changes: the German sharp s stays one unit,
// where QString::toUpper would give SS.
QString FoldName(const QString& name) {
    QString folded(name);
    for (QChar& c : folded)
        c = c.toUpper();
    return folded;
}

std::optional<QStringList> SplitKeyPath(const QString& path) {
    QStringView rest(path);
    if (rest.startsWith(u'\\'))
        rest = rest.sliced(1);
    if (rest.endsWith(u'\\'))
        rest.chop(1);
    // An empty path and a lone backslash both end here and mean the root.
    if (rest.isEmpty())
        return QStringList();
    QStringList names;
    for (QStringView name : rest.split(u'\\')) {
        // Depth is tested before the append, so 512 names pass and one more fails. A doubled
        // backslash inside the path shows up as an empty name.
        if (name.isEmpty() || name.size() > MaxKeyNameLength || names.size() >= MaxKeyDepth)
            return std::nullopt;
        names.append(name.toString());
    }
    return names;
}

TRegKey::TRegKey(QString name) : FName(std::move(name)) {}
TRegKey::TRegKey(TRegKey&&) noexcept = default;
TRegKey& TRegKey::operator=(TRegKey&&) noexcept = default;
TRegKey::~TRegKey() = default;

TRegKey* TRegKey::FindSubKey(const QString& name) const {
    const auto [it, found] = SubKeyPlace(FSubKeys, FoldName(name));
    return found ? it->get() : nullptr;
}

const TRegKey* TRegKey::Find(const QStringList& path) const {
    const TRegKey* key = this;
    for (const QString& name : path)
        if (!(key = key->FindSubKey(name)))
            return nullptr;
    return key;
}

TRegKey* TRegKey::Find(const QStringList& path) {
    return const_cast<TRegKey*>(std::as_const(*this).Find(path));
}

TRegKey& TRegKey::Create(const QStringList& path) {
    TRegKey* key = this;
    for (const QString& name : path) {
        auto& subs = key->FSubKeys;
        const auto [it, found] = SubKeyPlace(subs, FoldName(name));
        // Inserting at the place found keeps the sort order that SubKeyPlace relies on. The vector
        // shifts only its pointers, so the addresses of the other keys stay valid.
        key = found ? it->get() : subs.insert(it, std::make_unique<TRegKey>(name))->get();
    }
    return *key;
}

bool TRegKey::RemoveSubKey(const QString& name) {
    const auto [it, found] = SubKeyPlace(FSubKeys, FoldName(name));
    if (!found)
        return false;
    // Frees the whole subtree, so pointers to keys or values in it are invalid afterwards.
    FSubKeys.erase(it);
    return true;
}

const TRegValue* TRegKey::FindValue(const QString& name) const {
    const auto it = FValueIndex.constFind(FoldName(name));
    // Points into FValues, so it must not be kept across a SetValue or RemoveValue, which may move
    // the values.
    return it == FValueIndex.cend() ? nullptr : &FValues[size_t(*it)];
}

bool TRegKey::SetValue(const TRegValue& value) {
    const QString folded = FoldName(value.Name);
    const auto it = FValueIndex.constFind(folded);
    if (it == FValueIndex.cend()) {
        // The size before push_back is the position the new value gets.
        FValueIndex.insert(folded, qsizetype(FValues.size()));
        FValues.push_back(value);
        return true;
    }
    TRegValue& stored = FValues[size_t(*it)];
    TRegValue replaced = value;
    // Takes the stored spelling before comparing, so the same data written as "usecsvtree" over
    // "UseCSVTree" counts as no change.
    replaced.Name = stored.Name;
    if (stored == replaced)
        return false;
    stored = std::move(replaced);
    return true;
}

bool TRegKey::RemoveValue(const QString& name) {
    const auto it = FValueIndex.constFind(FoldName(name));
    if (it == FValueIndex.cend())
        return false;
    FValues.erase(FValues.begin() + *it);
    // The values behind the erased one move up a place, so their indexed positions are out of date
    // until this rebuild.
    IndexValues();
    return true;
}

void TRegKey::IndexValues() {
    FValueIndex.clear();
    for (size_t i = 0; i < FValues.size(); ++i)
        FValueIndex.insert(FoldName(FValues[i].Name), qsizetype(i));
}

bool TRegKey::operator==(const TRegKey& other) const {
    // Stricter than a lookup: names must match in case and values in order. Sub-keys are sorted on
    // both sides, so comparing them index by index is enough.
    if (FName != other.FName || FValues != other.FValues || FSubKeys.size() != other.FSubKeys.size())
        return false;
    for (size_t i = 0; i < FSubKeys.size(); ++i)
        if (!(*FSubKeys[i] == *other.FSubKeys[i]))
            return false;
    return true;
}

TRegKey ParseHive(const QByteArray& bytes, const QString& fileName) {
    return THiveParser(fileName).Parse(bytes);
}

QByteArray WriteHive(const TRegKey& root) {
    QString out = QString::fromLatin1(HiveHeader) + u'\n';
    WriteKey(root, QString(), out);
    return out.toUtf8();
}

} // namespace reghive
