#pragma once
// A memory stream holding the given bytes and standing at their start.

#include "platform/Stream.h"

#include <QByteArray>

struct TBytesStream : rtl::TMemoryStream {
    explicit TBytesStream(const QByteArray& bytes = {}) {
        if (!bytes.isEmpty())
            WriteBuffer(bytes);
        SetPosition(0);
    }
};
