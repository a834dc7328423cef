// Reads arbitrary bytes as one kouji record of the photo cache (with its
// photo folders and photos). Whatever reads must write back, read again and
// write the same bytes a second time.
// fuzz-links: padlink
#include "padlink/UnitPad3Cache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtl::TMemoryStream input;
    input.WriteBuffer(data, int64_t(size));
    input.SetPosition(0);
    std::unique_ptr<TPad3KoujiCache> kouji;
    try {
        kouji = std::make_unique<TPad3KoujiCache>(input);
    } catch (const std::exception&) {
        return 0;
    }
    rtl::TMemoryStream once;
    kouji->SaveToStream(once);
    once.SetPosition(0);
    TPad3KoujiCache again(once);
    rtl::TMemoryStream twice;
    again.SaveToStream(twice);
    if (once.Bytes() != twice.Bytes())
        std::abort();
    return 0;
}
