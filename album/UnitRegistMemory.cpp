/*
 * Stores and reads back the choices made for each kouji as single registry values of the current
 * user. Each public function hands WriteValue or ReadValue a sub-key and a small callback for the
 * data type, and these two open the key, form the value name with KoujiValueName and absorb
 * registry exceptions. The readers then turn a missing result into their default. Nothing is
 * cached, so each call opens the key anew.
 */
#include "album/UnitRegistMemory.h"

#include "platform/Registry.h"
#include "platform/SysUtils.h"

#include <functional>
#include <optional>

namespace {

QString KeyPath(const QString& ASubKey) {
    return RegistMemoryKeys::Root + u'\\' + ASubKey;
}

// Opens the key for writing, made when missing; nothing for a kouji name that
// is empty without its line breaks or a key that cannot be made.
void WriteValue(const QString& ASubKey, const QString& AKoujiName, int32_t AReferenceNumber,
                const std::function<void(TRegistry&, const QString&)>& AWrite) {
    if (RemoveLineBreaks(AKoujiName).isEmpty())
        return;
    try {
        TRegistry reg(TRootKey::HKEY_CURRENT_USER);
        if (!reg.OpenKey(KeyPath(ASubKey), true))
            return;
        // The callback runs before WriteValue returns, so the writers may capture their arguments
        // by reference.
        AWrite(reg, KoujiValueName(AKoujiName, AReferenceNumber));
    } catch (const ERegistryException&) {
        // A registry that cannot be written only loses the remembered choice.
    }
}

// The kouji's value read by ARead; with AAnySpelling also a value whose name
// still holds line breaks (as older runs stored it). Nothing when it is
// missing or of another type.
template <typename V>
std::optional<V> ReadValue(const QString& ASubKey, const QString& AKoujiName, int32_t AReferenceNumber,
                           bool AAnySpelling,
                           const std::function<std::optional<V>(TRegistry&, const QString&)>& ARead) {
    // The same test as in WriteValue, so a name that is never written is not looked up either.
    if (RemoveLineBreaks(AKoujiName).isEmpty())
        return std::nullopt;
    try {
        TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
        if (!reg.OpenKeyReadOnly(KeyPath(ASubKey)))
            return std::nullopt;
        const QString name = KoujiValueName(AKoujiName, AReferenceNumber);
        // The exact name goes first; the spellings with line breaks are searched only when it is
        // missing.
        if (reg.ValueExists(name))
            return ARead(reg, name);
        if (!AAnySpelling)
            return std::nullopt;
        // A value stored as "A", CR LF, "B(3)" matches the name "AB(3)". It is read under its
        // stored spelling, and the first match ends the search even when its type does not fit.
        for (const QString& stored : reg.GetValueNames())
            if (RemoveLineBreaks(stored) == name)
                return ARead(reg, stored);
    } catch (const ERegistryException&) {
    }
    // Reached when no spelling matches and after a registry exception, so callers see both as
    // nothing remembered.
    return std::nullopt;
}

std::optional<int32_t> ReadIntegerValue(TRegistry& reg, const QString& name) {
    // The type is tested first, so a value of another type counts as missing instead of being read
    // as a number.
    if (reg.GetDataType(name) != TRegDataType::rdInteger)
        return std::nullopt;
    return reg.ReadInteger(name);
}

std::optional<int32_t> ReadByteValue(TRegistry& reg, const QString& name) {
    if (reg.GetDataType(name) != TRegDataType::rdBinary)
        return std::nullopt;
    const QByteArray data = reg.ReadBinaryData(name);
    if (data.isEmpty())
        return std::nullopt;
    // Only the first byte counts. The step through uint8_t keeps it in 0 to 255: a stored 200
    // stays 200, where a signed char would give -56.
    return int32_t(uint8_t(data[0]));
}

} // namespace

// Value names are built from this form, so two kouji names that differ only in line breaks share
// their values when the reference number is the same.
QString RemoveLineBreaks(const QString& AText) {
    QString text = AText;
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

QString NormalizeLineBreaks(const QString& AText) {
    QString text = AText;
    // Removing CR first keeps an existing CR LF from becoming CR CR LF. A CR without LF vanishes
    // and leaves no break: "a", CR, "b" becomes "ab".
    text.remove(u'\r');
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// "Bridge" with reference number 12 gives "Bridge(12)", so kouji of the same name stay apart by
// their number.
QString KoujiValueName(const QString& AKoujiName, int32_t AReferenceNumber) {
    return Format(u"%s(%d)", {RemoveLineBreaks(AKoujiName), AReferenceNumber});
}

void WriteKokubanKoujiName(const QString& AKoujiName, int32_t AReferenceNumber) {
    // The line breaks are lost in the value name but kept in the data.
    WriteValue(RegistMemoryKeys::KoujiNames, AKoujiName, AReferenceNumber,
               [&](TRegistry& reg, const QString& name) { reg.WriteString(name, AKoujiName); });
}

void WriteKokubanCompanyName(const QString& AKoujiName, int32_t AReferenceNumber,
                             const QString& ACompanyName) {
    WriteValue(RegistMemoryKeys::CompanyNames, AKoujiName, AReferenceNumber,
               [&](TRegistry& reg, const QString& name) { reg.WriteString(name, ACompanyName); });
}

QString ReadKokubanCompanyName(const QString& AKoujiName, int32_t AReferenceNumber, const QString& ADefault) {
    // The false turns off the search for other spellings, unlike in the readers below.
    const std::optional<QString> value =
        ReadValue<QString>(RegistMemoryKeys::CompanyNames, AKoujiName, AReferenceNumber, false,
                           [](TRegistry& reg, const QString& name) -> std::optional<QString> {
                               const TRegDataType type = reg.GetDataType(name);
                               if (type != TRegDataType::rdString && type != TRegDataType::rdExpandString)
                                   return std::nullopt;
                               return reg.ReadString(name);
                           });
    // A stored empty string is returned as it is; the default stands in only when there is no
    // readable value.
    return value.value_or(ADefault);
}

void WriteKokubanType(const QString& AKoujiName, int32_t AReferenceNumber, int32_t AType) {
    WriteValue(RegistMemoryKeys::Types, AKoujiName, AReferenceNumber,
               [&](TRegistry& reg, const QString& name) { reg.WriteInteger(name, AType); });
}

int32_t ReadKokubanType(const QString& AKoujiName, int32_t AReferenceNumber) {
    return ReadValue<int32_t>(RegistMemoryKeys::Types, AKoujiName, AReferenceNumber, true, ReadIntegerValue)
        .value_or(0);
}

void WriteKokubanColor(const QString& AKoujiName, int32_t AReferenceNumber, uint8_t AColor) {
    WriteValue(
        RegistMemoryKeys::Colors, AKoujiName, AReferenceNumber,
        [&](TRegistry& reg, const QString& name) { reg.WriteBinaryData(name, QByteArray(1, char(AColor))); });
}

int32_t ReadKokubanColor(const QString& AKoujiName, int32_t AReferenceNumber) {
    return ReadValue<int32_t>(RegistMemoryKeys::Colors, AKoujiName, AReferenceNumber, true, ReadByteValue)
        .value_or(0);
}

void WriteAlbumRegistType(const QString& AKoujiName, int32_t AReferenceNumber, TAlbumRegistType AType) {
    WriteValue(RegistMemoryKeys::AlbumRegistType, AKoujiName, AReferenceNumber,
               [&](TRegistry& reg, const QString& name) {
                   // The ordinal is what persists, so the order of TAlbumRegistType must not
                   // change or remembered types would be read as others.
                   reg.WriteBinaryData(name, QByteArray(1, char(int(AType))));
               });
}

TAlbumRegistType ReadAlbumRegistType(const QString& AKoujiName, int32_t AReferenceNumber) {
    // ReadByteValue gives 0 to 255, so only the upper bound needs a test below: 5 is
    // artCalsSaibetu, while 6 becomes artNormal.
    const int32_t ordinal = ReadValue<int32_t>(RegistMemoryKeys::AlbumRegistType, AKoujiName,
                                               AReferenceNumber, true, ReadByteValue)
                                .value_or(0);
    // A byte that names no sorting type is as good as none.
    return ordinal < AlbumRegistTypeCount ? TAlbumRegistType(ordinal) : TAlbumRegistType::artNormal;
}
