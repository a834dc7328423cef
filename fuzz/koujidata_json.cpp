// The tablet's kouji list on any bytes: it must give nothing, an object or the
// unit's error, and the members the callers read must read without crashing.
// fuzz-links: padlink

#include "padlink/UnitPad3Utils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::unique_ptr<TJSONObject> json;
    try {
        json = TPad3Utils::ParseKoujiDataJson(bytes);
    } catch (const EPad3UtilsError&) {
        if (!TJSONValue::ParseJSONValue(bytes))
            abort(); // only JSON that is no object is refused
        return 0;
    }
    if (!json)
        return 0;
    if (!ParseJSONObject(bytes))
        abort();
    const TJSONArray* list = json->GetArray(QStringLiteral("kouji"));
    for (int i = 0; list && i < list->Count(); ++i) {
        const auto* kouji = dynamic_cast<const TJSONObject*>(list->Items(i));
        if (!kouji)
            continue;
        if (const TJSONNumber* id = kouji->GetNumber(QStringLiteral("id"))) {
            try {
                if (TPad3Utils::KoujiFolderName(id->AsInt64()).size() < 8)
                    abort();
            } catch (const EConvertError&) {
            }
        }
        TPad3Utils::IsJsonTrue(*kouji, QStringLiteral("isDate"));
        TPad3Utils::IsJsonTrue(*kouji, QStringLiteral("isCompany"));
    }
    return 0;
}
