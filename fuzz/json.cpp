// The JSON reader on any bytes: it must refuse or read without crashing, and
// what it reads must write a text that reads back to the same written form.
// fuzz-links: platform

#include "platform/Json.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<TJSONValue> value;
    try {
        value = TJSONValue::ParseJSONValueOrThrow(bytes);
    } catch (const EJSONParseException&) {
        if (TJSONValue::ParseJSONValue(bytes))
            abort(); // the two entry points must agree
        return 0;
    }
    if (!value)
        abort();
    const QString written = value->ToJSON();
    for (const QChar ch : written) {
        if (ch.unicode() > 0x7F)
            abort(); // the written form is pure ASCII
    }
    const auto reread = TJSONValue::ParseJSONValue(written.toLatin1());
    if (!reread || reread->ToJSON() != written)
        abort();
    const auto fromText = TJSONValue::ParseJSONValue(QString::fromUtf8(bytes));
    if (!fromText || fromText->ToJSON() != written)
        abort(); // valid UTF-8 reads the same as bytes and as text
    if (value->Clone()->ToJSON() != written)
        abort();
    return 0;
}
