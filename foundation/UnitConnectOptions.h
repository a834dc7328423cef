#pragma once
// The three per-user on/off options of TarvisolConnect, kept in the registry
// under HKEY_CURRENT_USER\Software\Morvi\TarvisolPad\Options and read afresh
// each time a feature needs one.

#include <QString>

// The value when the key and value exist (a non-zero number is true), else
// false. Nothing is created.
bool ReadOptionBool(const QString& Name);
// Writes the value, creating the key when missing; nothing happens when the
// key cannot be opened.
void WriteOptionBool(const QString& Name, bool Value);

// "指定した台帳の写真を取り込む"
bool GetUseSelectRegistAlbum();
void SetUseSelectRegistAlbum(bool Value);
// "写真整理情報CSV連携"
bool GetUseCSVTree();
void SetUseCSVTree(bool Value);
// "写真を黒板登録順に取り込む" (its switch is hidden; no feature reads it)
bool GetUseKokubanTime();
void SetUseKokubanTime(bool Value);
