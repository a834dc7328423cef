#pragma once
// INI files as the platform's profile functions read them: "[section]" lines
// and "key=value" lines, section and key names without regard to case, names
// and values trimmed, one pair of matching quotes around a value removed,
// lines starting with ";" kept as comments. The encoding comes from the
// byte-order mark (UTF-16LE, UTF-16BE, UTF-8), else the system code page.
//
// TMemIniFile holds the file in memory and writes it with UpdateFile;
// TIniFile writes the file after every change. Both write to a temporary file
// and rename it over the old one, so a reader never sees half a file.

#include "platform/Encoding.h"
#include "platform/Exceptions.h"
#include "platform/StringList.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

// A name or value that would change the file's structure when written (a line
// break, a key with "=", ...), or a file that cannot be written.
TARVISOL_EXCEPTION(EIniFileException, Exception);

class TMemIniFile {
public:
    // Loads the file when it exists (a file that exists but cannot be read
    // raises EFOpenError). Saving uses `encoding`, else the encoding the file
    // was loaded in, else the system code page.
    explicit TMemIniFile(const QString& fileName, const TEncoding* encoding = nullptr);
    virtual ~TMemIniFile();
    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    const TEncoding* Encoding() const { return FEncoding; }
    void SetEncoding(const TEncoding* encoding);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    // The first value of the key in the section; def when either is missing.
    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    // The value as a number by the platform's rules; def when missing or no number.
    int32_t ReadInteger(const QString& section, const QString& ident, int32_t def) const;
    // A number other than 0 is true.
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    // The key names, the section names, or the section's "key=value" lines, in file order.
    void ReadSection(const QString& section, rtl::TStringList& keys) const;
    void ReadSections(rtl::TStringList& sections) const;
    void ReadSectionValues(const QString& section, rtl::TStringList& values) const;

    // Sets the first key of that name, else appends it (and the section when missing).
    virtual void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int32_t value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    virtual void EraseSection(const QString& section);
    virtual void DeleteKey(const QString& section, const QString& ident);
    void Clear();

    // The file's text as it is written, lines ended by CR LF.
    QString Text() const;
    // Replaces the contents by the parsed text.
    void SetText(const QString& text);
    // Replaces the contents by the file's bytes in the encoding their
    // byte-order mark tells, else the system code page.
    void LoadFromBytes(const QByteArray& bytes);
    // The bytes UpdateFile writes: the encoding's byte-order mark, then the text.
    QByteArray ToBytes() const;

    // Writes the file (EIniFileException "Unable to write to %s" on failure).
    virtual void UpdateFile();

private:
    struct TEntry {
        QString Key; // the key, or the raw line of a comment
        QString Value;
        bool IsComment = false;
        bool HasValue = true; // a key line without "=" is written back without it
    };
    struct TSection {
        QString Name;
        std::vector<TEntry> Entries;
        QHash<QString, int> FirstKey; // folded key -> index of its first entry
    };

    const TSection* FindSection(const QString& section) const;
    TSection& AddSection(const QString& section);
    const TEntry* FindEntry(const QString& section, const QString& ident) const;
    void Reindex();

    QString FFileName;
    const TEncoding* FEncoding = nullptr;
    std::vector<QString> FPrologue; // comment lines before the first section
    std::vector<TSection> FSections;
    QHash<QString, int> FSectionIndex; // folded name -> index in FSections
};

// The write-through form: every change is written to the file at once.
class TIniFile : public TMemIniFile {
public:
    using TMemIniFile::TMemIniFile;

    void WriteString(const QString& section, const QString& ident, const QString& value) override;
    void EraseSection(const QString& section) override;
    void DeleteKey(const QString& section, const QString& ident) override;
};
