// The "BOXPROF.DAT" reader on arbitrary bytes, and the placing of new albums
// against the boxes it reads: the boxes write back to a file that reads as
// the same boxes, and every box the placing makes has an album and a colour
// from 1 to 5.
// fuzz-links: album

#include "album/UnitBoxCreator.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TMemIniFile ini{QString()};
    ini.LoadFromBytes(bytes);
    TBoxCreator::TBoxList boxes = TBoxCreator::ReadBoxData(ini);

    TMemIniFile written{QString()};
    written.LoadFromBytes(TBoxCreator::BoxProfBytes(boxes));
    if (TBoxCreator::ReadBoxData(written) != boxes)
        std::abort();

    // A bookshelf of up to 15 albums whose first names are the boxes' names,
    // the last few of them new.
    const size_t albumCount = size % 16;
    std::vector<TBoxCreator::TAlbum> albums;
    for (size_t i = 0; i < albumCount; ++i) {
        TBoxCreator::TAlbum album;
        album.SourcePath = QStringLiteral("/shelf/") + QString::number(albumCount - i);
        album.AlbumName = album.SourcePath;
        album.FirstName = boxes.empty() ? QString::number(i % 3) : boxes[i % boxes.size()].BoxName;
        album.SecondName = data[i] % 4 == 0 ? QString() : QStringLiteral("x");
        albums.push_back(album);
    }
    const int32_t newCount = size > 0 ? int32_t(data[size - 1] % 20) - 2 : 0;
    const size_t oldBoxCount = boxes.size();
    TBoxCreator::ArrangeAlbums(albums, boxes, newCount);

    if (albums.size() != albumCount)
        std::abort();
    for (size_t i = oldBoxCount; i < boxes.size(); ++i)
        if (boxes[i].ColorIndex < 1 || boxes[i].ColorIndex > 5 || boxes[i].AlbumCount < 1 ||
            boxes[i].StartIndex < 0 || size_t(boxes[i].StartIndex) >= albumCount)
            std::abort();
    for (const TBoxCreator::TAlbum& album : albums)
        if (album.BoxData &&
            std::none_of(boxes.begin(), boxes.end(), [&](const auto& box) { return &box == album.BoxData; }))
            std::abort();
    return 0;
}
