#pragma once
// The stand-in for the window system's registration of message and
// clipboard-format names between programs: one table per user beside the
// message bus, so every program of the user gets the same number for the same
// name (names without regard to case), numbered from 0xC000 as the window
// system numbers them. A name is registered for good.

#include <QString>
#include <cstdint>

inline constexpr uint32_t FirstRegisteredNumber = 0xC000;
inline constexpr uint32_t LastRegisteredNumber = 0xFFFF;

// The number of the name; 0 for an empty or unusable name, or when the table
// cannot be read or written.
uint32_t RegisterWindowMessage(const QString& name);
// Clipboard formats share the table with the messages, as on the window system.
uint32_t RegisterClipboardFormat(const QString& name);

// The table's file (for tests).
QString RegisteredNamesFile();
