/*
 * Stores three on/off options as values of one registry key; each getter and setter pair shares a
 * value name and goes through the two general functions, which open the key on every call and keep
 * no state.
 */
#include "foundation/UnitConnectOptions.h"

#include "platform/Registry.h"

namespace {

const QString OptionsKey = QStringLiteral("Software\\Morvi\\TarvisolPad\\Options");
const QString UseSelectRegistAlbum = QStringLiteral("UseSelectRegistAlbum");
const QString UseCSVTree = QStringLiteral("UseCSVTree");
const QString UseKokubanTime = QStringLiteral("UseKokubanTime");

} // namespace

bool ReadOptionBool(const QString& Name) {
    TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    // The key must be open before ValueExists can look into it, so the order of the tests matters.
    // An option that was never written reads as off.
    if (!reg.OpenKeyReadOnly(OptionsKey) || !reg.ValueExists(Name))
        return false;
    return reg.ReadBool(Name);
}

void WriteOptionBool(const QString& Name, bool Value) {
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    if (!reg.OpenKey(OptionsKey, true))
        return;
    reg.WriteBool(Name, Value);
}

bool GetUseSelectRegistAlbum() {
    return ReadOptionBool(UseSelectRegistAlbum);
}

void SetUseSelectRegistAlbum(bool Value) {
    WriteOptionBool(UseSelectRegistAlbum, Value);
}

bool GetUseCSVTree() {
    return ReadOptionBool(UseCSVTree);
}

void SetUseCSVTree(bool Value) {
    WriteOptionBool(UseCSVTree, Value);
}

bool GetUseKokubanTime() {
    return ReadOptionBool(UseKokubanTime);
}

void SetUseKokubanTime(bool Value) {
    WriteOptionBool(UseKokubanTime, Value);
}
