/*
 * Implements the registry object on top of the hive files. An object keeps only its root, folder,
 * access and the open key's path, never the key's contents: each read loads the hive anew, and
 * each write runs as a callback inside THiveFile::Change, which saves when the callback returns
 * true. Changes by other objects or programs are therefore seen at the next call. Value calls need
 * a key opened first, while KeyExists and DeleteKey take paths from the root.
 */
#include "platform/Registry.h"

#include "platform/RegistryFile.h"
#include "platform/RegistryHive.h"
#include "platform/SysUtils.h"

using reghive::TRegKey;
using reghive::TRegValue;

namespace {

// The platform's messages for failed reads and writes.
const char16_t* const InvalidDataTypeText = u"Invalid data type for '%s'";
const char16_t* const SetDataFailedText = u"Failed to set data for '%s'";

TRegValue Value(const QString& name, TRegDataType type) {
    TRegValue value;
    value.Name = name;
    value.Type = type;
    return value;
}

TRegValue TextValue(const QString& name, TRegDataType type, const QString& text) {
    TRegValue value = Value(name, type);
    value.Text = text;
    return value;
}

TRegValue NumberValue(const QString& name, TRegDataType type, int64_t number) {
    TRegValue value = Value(name, type);
    value.Number = number;
    return value;
}

[[noreturn]] void InvalidDataType(const QString& name) {
    throw ERegistryException(Format(InvalidDataTypeText, {name}));
}

} // namespace

// The state behind TRegistry. IsOpen, Writable and Path change together in Open and Close; an open
// key is just a remembered path, so it may vanish from the hive while IsOpen is still true.
class TRegistry::TImpl {
public:
    // The folder is looked up once here, so a later change of the environment variable does not
    // affect an existing object.
    TImpl(TRootKey root, uint32_t access) : Root(root), Access(access), Folder(reghive::RegistryFolder()) {}

    reghive::THiveFile Hive() const { return reghive::THiveFile(Folder, Root); }

    // The open key's value as the hive holds it now; nothing when no key is
    // open, the key has gone or the value is missing.
    std::optional<TRegValue> CurrentValue(const QString& name) const {
        if (!IsOpen)
            return std::nullopt;
        const TRegKey hive = Hive().Load();
        const TRegKey* key = hive.Find(Path);
        const TRegValue* value = key ? key->FindValue(name) : nullptr;
        // The value is copied out because the pointer leads into the local hive, which is gone
        // after the return.
        return value ? std::optional<TRegValue>(*value) : std::nullopt;
    }

    // The value read as the given type; missing or of another type raises.
    TRegValue TypedValue(const QString& name, TRegDataType type) const {
        const std::optional<TRegValue> value = CurrentValue(name);
        if (!value || value->Type != type)
            InvalidDataType(name);
        return *value;
    }

    // Stores the value under the open key. The key is looked up inside the callback, under the
    // hive's lock, because a lookup made earlier could be out of date. An exception from the
    // callback leaves Change before it saves, so the file stays as it was.
    void Put(TRegValue value) {
        const QString failed = Format(SetDataFailedText, {value.Name});
        if (!IsOpen || !Writable)
            throw ERegistryException(failed);
        Hive().Change([&](TRegKey& hive) {
            TRegKey* key = hive.Find(Path);
            // Another TRegistry deleted the key since it was opened.
            if (!key)
                throw ERegistryException(failed);
            // The result tells Change whether the hive has to be written.
            return key->SetValue(value);
        });
    }

    // Closes the current key first, so a failed open leaves no key open rather than the previous
    // one.
    bool Open(const QString& path, bool canCreate, bool writable) {
        Close();
        const std::optional<QStringList> names = reghive::SplitKeyPath(path);
        if (!names)
            return false;
        bool found = false;
        if (canCreate) {
            // Whether the key existed must be found out before Create makes it. Opening an
            // existing key returns false from the callback, so the file is not rewritten for
            // nothing.
            Hive().Change([&](TRegKey& hive) {
                const bool existed = hive.Find(*names) != nullptr;
                hive.Create(*names);
                found = true;
                return !existed;
            });
        } else {
            found = Hive().Load().Find(*names) != nullptr;
        }
        if (!found)
            return false;
        IsOpen = true;
        Writable = writable;
        Path = *names;
        return true;
    }

    void Close() {
        IsOpen = false;
        Writable = false;
        Path.clear();
    }

    // Runs the given function on the open key and returns its list. The key lives in a local copy
    // of the hive, so the function must return copies, not references into it. No open key, or one
    // deleted meanwhile, gives an empty list.
    template <typename Names> QStringList ListNames(Names names) const {
        if (!IsOpen)
            return {};
        const TRegKey hive = Hive().Load();
        const TRegKey* key = hive.Find(Path);
        return key ? names(*key) : QStringList();
    }

    TRootKey Root;
    const uint32_t Access;
    const QString Folder;
    bool IsOpen = false;
    bool Writable = false;
    QStringList Path;
};

TRegistry::TRegistry(TRootKey root, uint32_t access) : FImpl(std::make_unique<TImpl>(root, access)) {}

TRegistry::~TRegistry() = default;

TRootKey TRegistry::RootKey() const {
    return FImpl->Root;
}

void TRegistry::SetRootKey(TRootKey root) {
    // The open path is relative to the old root and would name a different key under the new one.
    FImpl->Close();
    FImpl->Root = root;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    // Only the one bit counts: KEY_WRITE (0x20006) contains 0x0002, KEY_READ (0x20019) does not.
    // The key still opens without it, but Put then raises and DeleteValue returns false.
    return FImpl->Open(key, canCreate, (FImpl->Access & RegAccess::KEY_SET_VALUE) != 0);
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    return FImpl->Open(key, false, false);
}

void TRegistry::CloseKey() {
    FImpl->Close();
}

QString TRegistry::CurrentPath() const {
    return FImpl->Path.join(u'\\');
}

bool TRegistry::KeyExists(const QString& key) const {
    // An ill-formed path counts as a key that does not exist; no hive is loaded for it.
    const std::optional<QStringList> names = reghive::SplitKeyPath(key);
    return names && FImpl->Hive().Load().Find(*names) != nullptr;
}

bool TRegistry::ValueExists(const QString& name) const {
    return FImpl->CurrentValue(name).has_value();
}

TRegDataType TRegistry::GetDataType(const QString& name) const {
    const std::optional<TRegValue> value = FImpl->CurrentValue(name);
    return value ? value->Type : TRegDataType::rdUnknown;
}

QString TRegistry::ReadString(const QString& name) const {
    const std::optional<TRegValue> value = FImpl->CurrentValue(name);
    if (!value)
        return {};
    // Both text types are accepted, and an rdExpandString comes back as stored, with its variables
    // not expanded.
    if (value->Type != TRegDataType::rdString && value->Type != TRegDataType::rdExpandString)
        InvalidDataType(name);
    return value->Text;
}

int32_t TRegistry::ReadInteger(const QString& name) const {
    return int32_t(FImpl->TypedValue(name, TRegDataType::rdInteger).Number);
}

int64_t TRegistry::ReadInt64(const QString& name) const {
    // The type must match exactly: a value written by WriteInteger raises here, even though its
    // number would fit.
    return FImpl->TypedValue(name, TRegDataType::rdInt64).Number;
}

bool TRegistry::ReadBool(const QString& name) const {
    return ReadInteger(name) != 0;
}

QByteArray TRegistry::ReadBinaryData(const QString& name) const {
    const std::optional<TRegValue> value = FImpl->CurrentValue(name);
    // Missing data and stored empty data both give an empty array; ValueExists tells them apart.
    if (!value)
        return {};
    if (value->Type != TRegDataType::rdBinary)
        InvalidDataType(name);
    return value->Bytes;
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    FImpl->Put(TextValue(name, TRegDataType::rdString, value));
}

void TRegistry::WriteExpandString(const QString& name, const QString& value) {
    FImpl->Put(TextValue(name, TRegDataType::rdExpandString, value));
}

void TRegistry::WriteInteger(const QString& name, int32_t value) {
    FImpl->Put(NumberValue(name, TRegDataType::rdInteger, value));
}

void TRegistry::WriteInt64(const QString& name, int64_t value) {
    FImpl->Put(NumberValue(name, TRegDataType::rdInt64, value));
}

void TRegistry::WriteBool(const QString& name, bool value) {
    // Stored as rdInteger, the type that ReadBool asks for through ReadInteger.
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteBinaryData(const QString& name, const QByteArray& value) {
    TRegValue binary = Value(name, TRegDataType::rdBinary);
    binary.Bytes = value;
    FImpl->Put(binary);
}

bool TRegistry::DeleteValue(const QString& name) {
    if (!FImpl->IsOpen || !FImpl->Writable)
        return false;
    bool deleted = false;
    FImpl->Hive().Change([&](TRegKey& hive) {
        TRegKey* key = hive.Find(FImpl->Path);
        // Returning the same flag to Change means that a missing key or value causes no write.
        deleted = key && key->RemoveValue(name);
        return deleted;
    });
    return deleted;
}

bool TRegistry::DeleteKey(const QString& key) {
    const std::optional<QStringList> names = reghive::SplitKeyPath(key);
    // A path without names would mean the root itself, which has no parent to remove it from.
    if (!names || names->isEmpty())
        return false;
    bool deleted = false;
    FImpl->Hive().Change([&](TRegKey& hive) {
        // For "Software\Morvi\TarvisolPad" the parent is found by the first two names, and
        // "TarvisolPad" is removed from it.
        TRegKey* parent = hive.Find(names->mid(0, names->size() - 1));
        deleted = parent && parent->RemoveSubKey(names->last());
        return deleted;
    });
    return deleted;
}

QStringList TRegistry::GetKeyNames() const {
    return FImpl->ListNames([](const TRegKey& key) {
        QStringList names;
        for (const auto& sub : key.SubKeys())
            names.append(sub->Name());
        return names;
    });
}

QStringList TRegistry::GetValueNames() const {
    return FImpl->ListNames([](const TRegKey& key) {
        QStringList names;
        for (const TRegValue& value : key.Values())
            names.append(value.Name);
        return names;
    });
}
