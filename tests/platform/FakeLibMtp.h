#pragma once
// A stand-in for libmtp in the platform tests: the LIBMTP_ functions TMtpDevice
// calls, defined in the test program (so they take the place of the library's),
// over one tablet held in memory. Tests set the tablet up and make it misbehave.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace fakemtp {

struct TStorage {
    uint32_t Id;
    uint16_t Type;
    uint64_t Capacity;
    uint64_t Free;
    std::string Description;
};

struct TObject {
    uint32_t Id;
    uint32_t Parent; // 0: the storage's root (a new object names it 0xFFFFFFFF)
    uint32_t Storage;
    std::string Name;
    bool Folder;
    std::string Data;
};

struct TTablet {
    bool Attached = true;
    bool Busy = false; // another program holds the tablet
    int Opens = 0;
    int Releases = 0;
    std::vector<TStorage> Storages;
    std::vector<TObject> Objects;
    uint32_t NextId = 100;
    bool RefuseObjects = false;    // new objects are refused outright
    int64_t BreakSendAfter = -1;   // a send's data phase fails after this many bytes
    bool UnplugDuringRead = false; // the tablet goes away after the first piece of a read
    bool DeletesOnlyEmptyFolders = false;
    bool PartialReads = true; // the tablet offers GetPartialObject
    int PartialReadCalls = 0;
    // Runs once while the next handle is being closed, before the tablet counts it closed.
    std::function<void()> OnRelease;
    std::string Model = "KYT34";
    std::string Serial = "SER-1";
};

// The tablet, set back to two storages (removable first) and no objects.
TTablet& Tablet();
void Reset();
// Adds an object; gives its id.
uint32_t Add(uint32_t parent, uint32_t storage, const std::string& name, bool folder,
             const std::string& data = {});
const TObject* Find(uint32_t id);

} // namespace fakemtp
