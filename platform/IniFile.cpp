/*
 * Parses INI text into an ordered list of sections and entries, answers lookups through hash
 * indexes, and turns the list back into text and bytes. Loading decodes the bytes in the detected
 * encoding and hands the text to SetText, which ends in Reindex; lookups then go through
 * FindSection and FindEntry. The indexes hold positions in the vectors, so a change that shifts
 * elements must rebuild them, while an append only adds one index entry. TIniFile reuses all this
 * and saves the file after the changes it overrides.
 */
#include "platform/IniFile.h"

#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QFileInfo>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Folded names serve only as hash keys and in comparisons. Name and Key keep their spelling, so
// "[Main]" is found as "main" and still written as "[Main]".
QString Fold(const QString& name) {
    return name.toCaseFolded();
}

bool IsQuote(QChar c) {
    return c == u'"' || c == u'\'';
}

// The profile functions drop one pair of matching quotes around a value.
QString Unquote(const QString& value) {
    // The length test keeps a lone quote, which is both front and back, from matching itself. A
    // mixed pair such as 'a" stays as it is.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// A value that trimming or unquoting would change is written inside quotes,
// so it reads back as it was given.
QString QuoteForWriting(const QString& value) {
    // Trim takes blanks and control characters; a full-width space belongs to the text.
    if (Trim(value) != value || Unquote(value) != value)
        return u'"' + value + u'"';
    return value;
}

// A line break would split the line in two when the text is read back, and a zero character would
// end the text there.
bool HasLineBreakOrZero(const QString& s) {
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

[[noreturn]] void RaiseBadName(const char* what, const QString& name) {
    throw EIniFileException(
        QStringLiteral("Invalid %1 for an INI file: \"%2\"").arg(QLatin1String(what), name));
}

// An empty name passes, since "[]" reads back as a section with an empty name. A "]" inside the
// name passes too, because SetText closes the name at the last one in the line.
void CheckSectionName(const QString& section) {
    if (HasLineBreakOrZero(section) || Trim(section) != section)
        RaiseBadName("section name", section);
}

// Each refused form would read back as something else: "a=b" would be split at its "=", a leading
// ";" would turn the line into a comment, and blanks at the ends would be lost to Trim.
void CheckKeyName(const QString& ident) {
    if (ident.isEmpty() || HasLineBreakOrZero(ident) || Trim(ident) != ident || ident.contains(u'=') ||
        ident.front() == u';' || ident.front() == u'[')
        RaiseBadName("key name", ident);
}

// Blanks and quotes at the ends need no check here, since QuoteForWriting protects them.
void CheckValue(const QString& value) {
    if (HasLineBreakOrZero(value))
        RaiseBadName("value", value);
}

} // namespace

TMemIniFile::TMemIniFile(const QString& fileName, const TEncoding* encoding) : FFileName(fileName) {
    if (QFileInfo(fileName).isFile()) {
        rtl::TFileStream file(fileName, FileMode::fmOpenRead | FileMode::fmShareDenyNone);
        LoadFromBytes(file.ReadToEnd());
    }
    // The given encoding replaces the detected one only after loading, so it decides how the file
    // is saved and not how its bytes were decoded. Without a file and without a given encoding
    // FEncoding is still null here, and ToBytes needs it set.
    if (encoding)
        FEncoding = encoding;
    if (!FEncoding)
        FEncoding = TEncoding::ANSI();
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::SetEncoding(const TEncoding* encoding) {
    FEncoding = encoding ? encoding : TEncoding::ANSI();
}

void TMemIniFile::LoadFromBytes(const QByteArray& bytes) {
    const TEncoding* encoding = nullptr;
    const int preamble = TEncoding::GetBufferEncoding(bytes, encoding, TEncoding::ANSI());
    FEncoding = encoding;
    // The byte-order mark is cut off first; left in, it would stand before the "[" of the first
    // line and hide that section header.
    SetText(encoding->GetString(bytes.mid(preamble)));
}

void TMemIniFile::SetText(const QString& text) {
    Clear();
    // The string list splits the lines as the platform does (and ends the text at a zero character).
    rtl::TStringList lines;
    lines.SetText(text);
    // Points into FSections, which may reallocate when AddSection appends. It stays valid because
    // the result of each AddSection call replaces it at once.
    TSection* current = nullptr;
    for (const QString& rawLine : lines) {
        const QString line = Trim(rawLine);
        if (line.isEmpty())
            continue;
        if (line.front() == u'[') {
            // The last "]" closes the name, so "[a]b]" gives the section "a]b", and text after
            // that bracket is dropped. "[]" gives close = 1 and an empty name. Without a "]" the
            // index is -1 and the line is kept below as a comment.
            const qsizetype close = line.lastIndexOf(u']');
            if (close > 0) {
                current = &AddSection(Trim(line.mid(1, close - 1)));
                continue;
            }
        }
        if (line.front() == u';' || line.front() == u'[') {
            if (current)
                current->Entries.push_back({line, {}, true, false});
            else
                FPrologue.push_back(line);
            continue;
        }
        if (!current)
            continue; // keys outside any section cannot be read by the platform either
        // Only the first "=" separates: "a = b=c" gives the key "a" and the value "b=c".
        const qsizetype equals = line.indexOf(u'=');
        TEntry entry;
        if (equals < 0) {
            entry.Key = line;
            entry.HasValue = false;
        } else {
            entry.Key = Trim(line.left(equals));
            entry.Value = Unquote(Trim(line.mid(equals + 1)));
        }
        current->Entries.push_back(entry);
    }
    Reindex();
}

// Recomputes the positions after parsing or removal. For the entries ";x", "A=1", "a=2" the folded
// key "a" maps to 1: the comment is passed over, and the later duplicate stays in Entries but out
// of the index.
void TMemIniFile::Reindex() {
    FSectionIndex.clear();
    for (int i = 0; i < int(FSections.size()); ++i) {
        TSection& section = FSections[size_t(i)];
        FSectionIndex.insert(Fold(section.Name), i);
        section.FirstKey.clear();
        // The first of equal keys is the one the platform reads.
        for (int j = 0; j < int(section.Entries.size()); ++j) {
            const TEntry& entry = section.Entries[size_t(j)];
            if (!entry.IsComment && !section.FirstKey.contains(Fold(entry.Key)))
                section.FirstKey.insert(Fold(entry.Key), j);
        }
    }
}

void TMemIniFile::Clear() {
    FPrologue.clear();
    FSections.clear();
    FSectionIndex.clear();
}

// The pointer leads into FSections, so it holds only until sections are added or removed.
const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& section) const {
    const auto found = FSectionIndex.constFind(Fold(section));
    return found == FSectionIndex.cend() ? nullptr : &FSections[size_t(found.value())];
}

TMemIniFile::TSection& TMemIniFile::AddSection(const QString& section) {
    // A section that appears twice is read as one, as the platform merges them.
    const auto found = FSectionIndex.constFind(Fold(section));
    if (found != FSectionIndex.cend())
        return FSections[size_t(found.value())];
    // The size before push_back is the position the new section is about to get.
    FSectionIndex.insert(Fold(section), int(FSections.size()));
    FSections.push_back({section, {}, {}});
    return FSections.back();
}

const TMemIniFile::TEntry* TMemIniFile::FindEntry(const QString& section, const QString& ident) const {
    const TSection* found = FindSection(section);
    if (!found)
        return nullptr;
    const auto key = found->FirstKey.constFind(Fold(ident));
    return key == found->FirstKey.cend() ? nullptr : &found->Entries[size_t(key.value())];
}

bool TMemIniFile::SectionExists(const QString& section) const {
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& section, const QString& ident) const {
    return FindEntry(section, ident) != nullptr;
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const {
    const TEntry* entry = FindEntry(section, ident);
    // A key line without "=" counts as found and gives its empty value, not def.
    return entry ? entry->Value : def;
}

int32_t TMemIniFile::ReadInteger(const QString& section, const QString& ident, int32_t def) const {
    const TEntry* entry = FindEntry(section, ident);
    return entry ? StrToIntDef(entry->Value, def) : def;
}

bool TMemIniFile::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::ReadSection(const QString& section, rtl::TStringList& keys) const {
    keys.Clear();
    if (const TSection* found = FindSection(section))
        for (const TEntry& entry : found->Entries)
            if (!entry.IsComment)
                keys.Add(entry.Key);
}

void TMemIniFile::ReadSections(rtl::TStringList& sections) const {
    sections.Clear();
    for (const TSection& section : FSections)
        sections.Add(section.Name);
}

void TMemIniFile::ReadSectionValues(const QString& section, rtl::TStringList& values) const {
    values.Clear();
    if (const TSection* found = FindSection(section))
        for (const TEntry& entry : found->Entries)
            if (!entry.IsComment)
                values.Add(entry.Key + u'=' + entry.Value);
}

void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    // The checks come before AddSection, so a refused name or value leaves no empty section
    // behind.
    CheckSectionName(section);
    CheckKeyName(ident);
    CheckValue(value);
    TSection& target = AddSection(section);
    const auto key = target.FirstKey.constFind(Fold(ident));
    if (key != target.FirstKey.cend()) {
        TEntry& entry = target.Entries[size_t(key.value())];
        // Changes the entry that lookups return; later duplicates keep their old values. Setting
        // HasValue makes a bare key line come out with "=" from now on.
        entry.Value = value;
        entry.HasValue = true;
        return;
    }
    target.FirstKey.insert(Fold(ident), int(target.Entries.size()));
    target.Entries.push_back({ident, value, false, true});
}

void TMemIniFile::WriteInteger(const QString& section, const QString& ident, int32_t value) {
    // Goes through the virtual WriteString, so in a TIniFile this saves the file as well.
    WriteString(section, ident, QString::number(value));
}

void TMemIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMemIniFile::EraseSection(const QString& section) {
    const auto found = FSectionIndex.constFind(Fold(section));
    if (found == FSectionIndex.cend())
        return;
    FSections.erase(FSections.begin() + found.value());
    // The sections after the erased one have moved down by one, so their stored positions are
    // stale.
    Reindex();
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident) {
    const auto found = FSectionIndex.constFind(Fold(section));
    if (found == FSectionIndex.cend())
        return;
    TSection& target = FSections[size_t(found.value())];
    const QString folded = Fold(ident);
    // Duplicates go too; otherwise the next equal key would become the first and the key would
    // still exist. Comments are spared, as their Key holds a raw line. The section stays even when
    // it ends up empty.
    std::erase_if(target.Entries, [&](const TEntry& e) { return !e.IsComment && Fold(e.Key) == folded; });
    Reindex();
}

// Blank lines of the loaded text are not kept; one is put between sections instead. Section "a"
// with k=1 and an empty section "b" give the lines "[a]", "k=1", "" and "[b]".
QString TMemIniFile::Text() const {
    QString text;
    for (const QString& line : FPrologue)
        text += line + LineBreak;
    bool first = true;
    for (const TSection& section : FSections) {
        if (!first)
            text += LineBreak;
        first = false;
        text += u'[' + section.Name + u']' + LineBreak;
        for (const TEntry& entry : section.Entries) {
            if (entry.IsComment || !entry.HasValue)
                text += entry.Key + LineBreak;
            else
                text += entry.Key + u'=' + QuoteForWriting(entry.Value) + LineBreak;
        }
    }
    return text;
}

QByteArray TMemIniFile::ToBytes() const {
    return FEncoding->GetPreamble() + FEncoding->GetBytes(Text());
}

void TMemIniFile::UpdateFile() {
    const QByteArray bytes = ToBytes();
    // The album program may hold the folder open; the rename still replaces the file.
    if (!SaveWholeFile(FFileName, bytes))
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(FFileName));
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
    // The change is made in memory first and stays there when UpdateFile raises.
    TMemIniFile::WriteString(section, ident, value);
    UpdateFile();
}

void TIniFile::EraseSection(const QString& section) {
    // A missing section means no change, so the file is not rewritten.
    if (!SectionExists(section))
        return;
    TMemIniFile::EraseSection(section);
    UpdateFile();
}

void TIniFile::DeleteKey(const QString& section, const QString& ident) {
    if (!ValueExists(section, ident))
        return;
    TMemIniFile::DeleteKey(section, ident);
    UpdateFile();
}
