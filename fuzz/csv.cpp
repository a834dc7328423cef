// fuzz-links: foundation
// The CSV reader on arbitrary bytes: the encoding guess, the decoding and the
// splitting must neither crash nor loop, and every record's comma text must read
// back as the same single record.

#include "foundation/UnitCsvUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(data, int64_t(size));
    stream.SetPosition(0);
    rtl::TStringList lines;
    TCsvUtils::LoadCsvLinesFromStream(stream, lines);

    for (const QString& line : lines) {
        // A trailing empty field does not survive a re-read (a delimiter at the
        // end of a record adds no field), and an empty line is no record.
        if (line.isEmpty() || line.endsWith(u','))
            continue;
        rtl::TStringList again;
        TCsvUtils::ExtractCsvLines(line, again);
        if (again.Count() != 1 || again[0] != line)
            std::abort();
    }

    rtl::TStringList tsv;
    TCsvUtils::ExtractTsvLines(
        TCsvUtils::DecodeText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))), tsv);
    return 0;
}
