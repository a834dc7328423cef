#pragma once
// Text handed to another program's window by WM_COPYDATA.

#include "platform/Exceptions.h"
#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

TARVISOL_EXCEPTION(EQWCopyDataError, Exception);

// Sends Text (UTF-16 with a terminating zero, the whole text) with Value as
// dwData and returns the window's answer. Any failure raises EQWCopyDataError.
int32_t CopyDataToHWnd(const TWindowHandle& TargetHWnd, const QString& Text, uint32_t Value);

// The text of received copy data: UTF-16 up to the first zero, within the data.
QString CopyDataText(const QByteArray& Data);
