#pragma once
// The stand-in for the tool-help process snapshot and the query of a
// process's image name, read from /proc.

#include <QString>
#include <cstdint>
#include <vector>

// One process as the snapshot lists it.
struct TProcessEntry {
    uint32_t ProcessId = 0;
    QString ExeFile; // the name the kernel keeps for the process
    uint32_t Usage = 0;
    uint32_t DefaultHeapId = 0;
    uint32_t ModuleId = 0;
    uint32_t Threads = 0;
    uint32_t ParentProcessId = 0;
    int32_t PriClassBase = 0; // the kernel's scheduling priority
    uint32_t Flags = 0;
};

// The running processes; raises EOSError with the system's error text when
// the process list cannot be read. A process that ends while it is listed is
// left out.
std::vector<TProcessEntry> CreateProcessSnapshot();

enum class TProcessImageQuery {
    Ok,
    CannotOpen, // another user's process, or one that has ended
    Failed      // the process has no image (a kernel thread, a zombie)
};

// The full path of the process's executable.
TProcessImageQuery QueryFullProcessImageName(uint32_t processId, QString& path);
