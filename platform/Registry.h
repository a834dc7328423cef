#pragma once
// The stand-in for the Windows registry: file-backed hives with typed values
// and case-insensitive key and value names. One file per hive under the folder
// named by TARVISOL_REGISTRY_DIR (default: a folder in the user's config
// folder). Every change is written to a temporary file and renamed under a
// file lock, so two processes never lose each other's values.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// Registry failures: a corrupt hive file, a wrong value type, a missing value
// read as a number, a write to a key opened read-only.
TARVISOL_EXCEPTION(ERegistryException, Exception);

enum class TRootKey { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdInt64, rdBinary };

// Access rights, kept for the callers' sake; a read-only open refuses writes.
namespace RegAccess {
inline constexpr uint32_t KEY_SET_VALUE = 0x0002; // the right that writes need
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;
inline constexpr uint32_t KEY_WOW64_32KEY = 0x0200; // one view here: accepted and ignored
inline constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
} // namespace RegAccess

// Shaped like the platform's registry object: choose a root, open a key by its
// backslash path (relative to the root), then read and write its values.
class TRegistry {
public:
    explicit TRegistry(TRootKey root = TRootKey::HKEY_CURRENT_USER,
                       uint32_t access = RegAccess::KEY_ALL_ACCESS);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    TRootKey RootKey() const;
    void SetRootKey(TRootKey root); // closes the open key

    // Opens "Software\Morvi\TarvisolPad"-style paths, always relative to the
    // root; a leading backslash is allowed. With canCreate the missing levels
    // are made. False when the key does not exist (and may not be made), or
    // the path has an empty name in it. Writes need KEY_SET_VALUE in the
    // access given to the constructor; OpenKeyReadOnly never allows them.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    QString CurrentPath() const;
    bool KeyExists(const QString& key) const; // relative to the root

    bool ValueExists(const QString& name) const;
    TRegDataType GetDataType(const QString& name) const; // rdUnknown when missing

    // Reading a missing string gives ""; reading a missing number, or any value
    // of another type, raises ERegistryException ("Invalid data type for '%s'").
    QString ReadString(const QString& name) const;
    int32_t ReadInteger(const QString& name) const;
    int64_t ReadInt64(const QString& name) const;
    bool ReadBool(const QString& name) const; // a 32-bit integer, non-zero is true
    QByteArray ReadBinaryData(const QString& name) const;

    // Writes raise ERegistryException when no key is open or it is read-only.
    void WriteString(const QString& name, const QString& value);
    void WriteExpandString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int32_t value);
    void WriteInt64(const QString& name, int64_t value);
    void WriteBool(const QString& name, bool value); // 32-bit 0/1
    void WriteBinaryData(const QString& name, const QByteArray& value);

    bool DeleteValue(const QString& name); // false when missing, or no writable key is open
    bool DeleteKey(const QString& key);    // relative to the root, with its sub-keys

    QStringList GetKeyNames() const;   // sub-keys of the open key, in their stored spelling
    QStringList GetValueNames() const; // values of the open key

private:
    class TImpl;
    std::unique_ptr<TImpl> FImpl;
};
