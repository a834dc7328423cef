#pragma once
// Reads CSV and TSV text (a file, a stream or a string such as a clipboard
// paste) into records. Every record becomes one line of the caller's list that
// holds the record's fields as a comma text: the fields joined by commas, a
// field holding a character up to the blank, a double quote or a comma quoted
// with its quotes doubled; a record whose only field is empty gives two quotes,
// a record without fields an empty line.

#include "platform/Stream.h"
#include "platform/StringList.h"

#include <QString>

// The encoding a stream's text is read in, guessed from its first bytes.
enum class TCsvEncoding { ceUtf8, ceUtf16LE, ceAnsi };

struct TCsvEncodingGuess {
    TCsvEncoding Encoding = TCsvEncoding::ceAnsi;
    // Where the text starts (after a byte-order mark).
    qsizetype Offset = 0;
};

class TCsvUtils {
public:
    // Append one comma-text line per record of Source, split at "," or TAB;
    // ALines is not cleared.
    static void ExtractCsvLines(const QString& Source, rtl::TStringList& ALines);
    static void ExtractTsvLines(const QString& Source, rtl::TStringList& ALines);

    // Clear ALines, read Source from its position to its end in the guessed
    // encoding and extract its records.
    static void LoadCsvLinesFromStream(TStream& Source, rtl::TStringList& ALines);
    static void LoadTsvLinesFromStream(TStream& Source, rtl::TStringList& ALines);

    // The same for a file, opened read-only (EFOpenError when it cannot be).
    static void LoadCsvLinesFromFile(const QString& AFilePath, rtl::TStringList& ALines);
    static void LoadTsvLinesFromFile(const QString& AFilePath, rtl::TStringList& ALines);

    // The encoding guess over the first 64 bytes: a UTF-8 or UTF-16LE
    // byte-order mark; else UTF-8 or, failing that, UTF-16LE when the bytes read
    // that way hold the header word "階層" of the classification-tree file; else
    // the system's ANSI code page.
    static TCsvEncodingGuess GuessEncoding(const QByteArray& Bytes);
    // Bytes decoded as the guess tells.
    static QString DecodeText(const QByteArray& Bytes);

private:
    static void ExtractLines(const QString& Source, QChar Delimiter, rtl::TStringList& ALines);
    static void LoadLinesFromStream(TStream& Source, QChar Delimiter, rtl::TStringList& ALines);
    static void LoadLinesFromFile(const QString& AFilePath, QChar Delimiter, rtl::TStringList& ALines);
};
