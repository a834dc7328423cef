#pragma once
// The platform's stream classes: the abstract stream, a file stream over a
// native file descriptor and a memory stream. The long-path classes of the
// common library derive from the file and memory streams here.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    TStream() = default;
    virtual ~TStream();
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns the bytes read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to count bytes; returns the bytes written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position; returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t newSize) = 0;
    virtual int64_t GetSize();

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    int64_t Size() { return GetSize(); }

    // Whole-buffer forms: raise EReadError "Stream read error" / EWriteError
    // "Stream write error" when fewer bytes move.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBuffer(const QByteArray& bytes) { WriteBuffer(bytes.constData(), bytes.size()); }
    // Reads up to count bytes from the position (fewer at the end).
    QByteArray ReadBytes(int64_t count);
    // The bytes from the position to the end.
    QByteArray ReadToEnd();

    // Copies count bytes from source's position; count 0 copies the whole
    // source from its beginning. Returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// Open and share modes of the platform's file stream (16-bit mode word).
namespace FileMode {
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
} // namespace FileMode

// File sharing between the system's own processes, as the platform's sharing
// modes work: every open notes what it does (read, write) and what it denies
// others (read, write); an open fails when it would do what a holder denies, or
// deny what a holder does. fmShareCompat (0) is exclusive. Takes the share for
// the open descriptor fd, given the open's access (fmOpenRead, fmOpenWrite or
// fmOpenReadWrite) and its share bits; false on a conflict, and the share is
// then not taken. The share ends when the descriptor is closed. Where the file
// system keeps no locks, every open is let through.
bool TakeFileShare(int fd, uint16_t access, uint16_t share);

namespace rtl {

// A file opened by name, shared with the system's other streams as
// TakeFileShare tells; a conflicting open fails like a sharing violation.
class TFileStream : public TStream {
public:
    // rights: the permissions a new file gets (0: read and write for all, less
    // the process's umask). Raises EFCreateError ("Cannot create file \"%s\".
    // %s") or EFOpenError ("Cannot open file \"%s\". %s").
    TFileStream(const QString& fileName, uint16_t mode, uint32_t rights = 0);
    // A new file of this process alone: made under a name that must not exist
    // yet (no link followed, nothing replaced), open for reading and writing.
    // No other open can have it, so it takes no share marks.
    struct TNewPrivateFile {};
    TFileStream(const QString& fileName, TNewPrivateFile);
    ~TFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override;

    const QString& FileName() const { return FFileName; }
    // The open file, for a copy the kernel does straight into it; the stream
    // keeps it. The stream's position is the file's offset.
    int Handle() const { return FHandle; }
    // Forces written data to the disk.
    void Flush();

private:
    QString FFileName;
    int FHandle = -1;
};

// A growable block of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override { return int64_t(FData.size()); }

    void Clear();
    char* Memory() { return FData.data(); }
    const char* Memory() const { return FData.data(); }
    QByteArray Bytes() const { return QByteArray(FData.data(), qsizetype(FData.size())); }

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream);
    virtual void LoadFromFile(const QString& fileName);
    virtual void SaveToFile(const QString& fileName);

private:
    std::vector<char> FData;
    int64_t FPosition = 0;
};

} // namespace rtl
