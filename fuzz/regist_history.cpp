// The registration history reader on arbitrary bytes: it either reads the
// entries or raises its own error, never reads past the end, and what it read
// writes back to bytes that read as the same entries.
// fuzz-links: album

#include "album/UnitRegistAlbums.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The entries read, and whether the reading ended with the history's own error.
std::vector<TRegistHistory> ReadAll(const QByteArray& bytes, bool& damaged) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    std::vector<TRegistHistory> entries;
    damaged = false;
    try {
        TRegistHistoryFile::Read(stream, [&](const QString& text, bool needRegist) {
            entries.push_back({text, needRegist});
        });
    } catch (const TRegistHistoryFile::EHistoryFileError&) {
        damaged = true;
    }
    if (stream.Position() > stream.Size())
        std::abort();
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool damaged = false;
    const std::vector<TRegistHistory> entries =
        ReadAll(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), damaged);
    // Every entry takes at least five bytes of the file.
    if (entries.size() * 5 > size)
        std::abort();

    bool again = false;
    const std::vector<TRegistHistory> reread = ReadAll(TRegistHistoryFile::Write(entries), again);
    if (again || reread.size() != entries.size())
        std::abort();
    for (size_t i = 0; i < entries.size(); ++i)
        if (reread[i].KaisouText != entries[i].KaisouText || reread[i].NeedRegist != entries[i].NeedRegist)
            std::abort();
    return 0;
}
