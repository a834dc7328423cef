#pragma once
// One registry hive in memory (a tree of keys with typed values) and its text
// file form. Names compare without regard to case, code unit by code unit as
// Windows does, and keep the spelling they were first given.
//
// The file is UTF-8 text, one entry a line:
//
//   TARVISOL REGISTRY HIVE 1
//
//   ["Software\\Morvi\\TarvisolPad\\Options"]
//   "UseCSVTree"=dword:1
//   ""=string:"default value"
//   "Path"=expand:"%TEMP%\\x"
//   "Size"=qword:-5
//   "Boot"=binary:00a1ff
//
// Key paths and names are quoted with the escapes \\ \" \n \r \t and \uXXXX
// (every other control character and every unpaired surrogate), so no name or
// text can break a line or the quoting. A key whose existence follows from a
// sub-key and that has no values of its own gets no line.

#include "platform/Registry.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace reghive {

// Windows' limits on key names, which also bound the depth of the tree.
inline constexpr qsizetype MaxKeyNameLength = 255;
inline constexpr qsizetype MaxKeyDepth = 512;
// A hive larger than this is not read (hives hold settings, not data).
inline constexpr qint64 MaxHiveFileSize = 64 * 1024 * 1024;

struct TRegValue {
    QString Name;
    TRegDataType Type = TRegDataType::rdUnknown;
    QString Text;       // rdString, rdExpandString
    int64_t Number = 0; // rdInteger (in the 32-bit range), rdInt64
    QByteArray Bytes;   // rdBinary

    bool operator==(const TRegValue&) const = default;
};

// The form in which names are compared.
QString FoldName(const QString& name);

// Splits "Software\Morvi" (one leading and one trailing backslash allowed) into
// its key names; empty for the root. Nothing for an empty name inside the path,
// a name longer than Windows allows or a path deeper than it allows.
std::optional<QStringList> SplitKeyPath(const QString& path);

class TRegKey {
public:
    explicit TRegKey(QString name = {});
    TRegKey(TRegKey&&) noexcept;
    TRegKey& operator=(TRegKey&&) noexcept;
    ~TRegKey();

    const QString& Name() const { return FName; }

    // Sub-keys, kept in the order Windows lists them (by folded name).
    const std::vector<std::unique_ptr<TRegKey>>& SubKeys() const { return FSubKeys; }
    const TRegKey* Find(const QStringList& path) const;
    TRegKey* Find(const QStringList& path);
    // Finds or makes each level of path.
    TRegKey& Create(const QStringList& path);
    bool RemoveSubKey(const QString& name);

    // Values, in the order they were first written.
    const std::vector<TRegValue>& Values() const { return FValues; }
    const TRegValue* FindValue(const QString& name) const;
    // Adds the value or replaces the data of the one with that name (whose
    // spelling stays). False when nothing changed.
    bool SetValue(const TRegValue& value);
    bool RemoveValue(const QString& name);

    bool operator==(const TRegKey& other) const;

private:
    TRegKey* FindSubKey(const QString& name) const;
    void IndexValues();

    QString FName;
    std::vector<std::unique_ptr<TRegKey>> FSubKeys;
    std::vector<TRegValue> FValues;
    QHash<QString, qsizetype> FValueIndex; // folded name -> position in FValues
};

// Reads the file form; ERegistryException naming fileName (and the line) when
// it is not a hive.
TRegKey ParseHive(const QByteArray& bytes, const QString& fileName);
QByteArray WriteHive(const TRegKey& root);

} // namespace reghive
