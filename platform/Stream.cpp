/*
 * Implements the streams over two primitives: Read and Write may move fewer bytes than asked, and
 * the whole-buffer forms in TStream loop over them and raise when no more bytes come. TFileStream
 * keeps a descriptor whose kernel offset is the stream position, while TMemoryStream keeps a
 * vector and its own position. Opening a named file runs in a fixed order: open, refuse a
 * directory, take the share marks with TakeFileShare, then cut the old content. The marks are
 * locks held by the open file, so closing the descriptor ends them. TMemoryStream loads and saves
 * files through a short-lived TFileStream.
 */
#include "platform/Stream.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TStream::~TStream() = default;

// Measures by seeking to the end and back, so a derived class needs no size of its own; the
// position is put back before returning. Both streams below override it with a direct answer.
int64_t TStream::GetSize() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// Read may deliver a part, so the loop asks again for the rest. A count of 0 or less reads nothing
// and raises nothing.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    auto* p = static_cast<char*>(buffer);
    while (count > 0) {
        const int64_t got = Read(p, count);
        if (got <= 0)
            throw EReadError(QStringLiteral("Stream read error"));
        p += got;
        count -= got;
    }
}

// Raises as soon as Write makes no progress; bytes written before that stay written.
void TStream::WriteBuffer(const void* buffer, int64_t count) {
    auto* p = static_cast<const char*>(buffer);
    while (count > 0) {
        const int64_t put = Write(p, count);
        if (put <= 0)
            throw EWriteError(QStringLiteral("Stream write error"));
        p += put;
        count -= put;
    }
}

QByteArray TStream::ReadBytes(int64_t count) {
    QByteArray bytes;
    if (count <= 0)
        return bytes;
    // Room for the full count is made first and cut to the bytes that came, so a short read is no
    // error here, unlike in ReadBuffer.
    bytes.resize(qsizetype(count));
    int64_t total = 0;
    while (total < count) {
        const int64_t got = Read(bytes.data() + total, count - total);
        if (got <= 0)
            break;
        total += got;
    }
    bytes.resize(qsizetype(total));
    return bytes;
}

QByteArray TStream::ReadToEnd() {
    const int64_t rest = Size() - Position();
    // A position past the end makes the rest negative; it counts as 0 and gives an empty result.
    return ReadBytes(std::max<int64_t>(rest, 0));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // Works in pieces of 1 MiB, so memory use doesn't grow with the source: 2,500,000 bytes go as
    // 1,048,576, 1,048,576 and 402,848. The buffer is smaller still when the whole copy is.
    constexpr int64_t chunk = 1 << 20;
    std::vector<char> buffer(size_t(std::min(count, chunk)));
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min<int64_t>(chunk, count - done);
        // A source that ends before count raises EReadError, so a normal return means count bytes
        // were copied. Pieces already written stay in this stream.
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        done += n;
    }
    return done;
}

namespace {

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

// Each open marks what it does and what it denies with a lock on one byte of
// its own, far beyond the end of any real file, so the marks never touch data.
// The locks belong to the open file description (not the process), so two
// opens in one process see each other as two processes would.
enum TShareSlot { ssRead, ssWrite, ssDenyRead, ssDenyWrite };
// The four slots take the bytes from the largest offset less 8 up to the largest less 5, so start
// plus length stays within off_t.
constexpr off_t ShareSlotBase = std::numeric_limits<off_t>::max() - 8;

struct flock SlotRange(TShareSlot slot, short type) {
    // Zeroed because locks of the open file description require l_pid to be 0.
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = ShareSlotBase + slot;
    range.l_len = 1;
    return range;
}

void DropShareMarks(int fd) {
    struct flock all = SlotRange(ssRead, F_UNLCK);
    // One unlock covers the four slots, as they are adjacent and ssRead is the first. A new slot
    // in TShareSlot needs this length changed too.
    all.l_len = 4;
    fcntl(fd, F_OFD_SETLK, &all);
}

} // namespace

// Example: a reader with fmShareDenyWrite marks ssRead and ssDenyWrite, then looks for others at
// ssDenyRead and ssWrite. A second such reader passes, since shared locks on the same bytes
// coexist; a writer finds ssDenyWrite held and is refused.
bool TakeFileShare(int fd, uint16_t access, uint16_t share) {
    using namespace FileMode;
    const bool reads = access != fmOpenWrite;
    const bool writes = access != fmOpenRead;
    // Compat and exclusive share nothing; an unknown share mode counts as exclusive.
    const bool deniesRead = share != fmShareDenyWrite && share != fmShareDenyNone;
    const bool deniesWrite = share != fmShareDenyRead && share != fmShareDenyNone;

    // First the marks, then the look at the others': of two opens racing each
    // other, at least one sees the other's marks, so both never go through.
    // A shared lock needs a descriptor open for reading; a descriptor open for
    // writing only marks exclusively, and so shares less than asked.
    const int flags = fcntl(fd, F_GETFL);
    const short markType = flags >= 0 && (flags & O_ACCMODE) == O_WRONLY ? F_WRLCK : F_RDLCK;
    const std::pair<bool, TShareSlot> marks[] = {
        {reads, ssRead}, {writes, ssWrite}, {deniesRead, ssDenyRead}, {deniesWrite, ssDenyWrite}};
    for (const auto& [wanted, slot] : marks) {
        if (!wanted)
            continue;
        struct flock range = SlotRange(slot, markType);
        if (fcntl(fd, F_OFD_SETLK, &range) != 0) {
            // errno is read before the marks are dropped, since that fcntl call may change it. A
            // lock held by another is a conflict; another error means locking doesn't work here,
            // and the open is let through.
            const bool held = errno == EAGAIN || errno == EACCES;
            DropShareMarks(fd);
            return !held;
        }
    }
    // The mirror of the marks: what this open does is checked against what others deny, and what
    // it denies against what others do.
    const std::pair<bool, TShareSlot> conflicts[] = {
        {reads, ssDenyRead}, {writes, ssDenyWrite}, {deniesRead, ssRead}, {deniesWrite, ssWrite}};
    for (const auto& [wanted, slot] : conflicts) {
        if (!wanted)
            continue;
        // Asks about an exclusive lock because that collides with shared and exclusive marks
        // alike. Locks of this same open file don't count, so its own marks are not reported.
        struct flock range = SlotRange(slot, F_WRLCK);
        if (fcntl(fd, F_OFD_GETLK, &range) != 0)
            continue;
        if (range.l_type != F_UNLCK) {
            DropShareMarks(fd);
            return false;
        }
    }
    return true;
}

namespace rtl {

TFileStream::TFileStream(const QString& fileName, uint16_t mode, uint32_t rights) : FFileName(fileName) {
    using namespace FileMode;
    const QByteArray native = QFile::encodeName(fileName);
    const bool create = (mode & fmCreate) == fmCreate;
    // The create value fills the high byte, leaving the share bits free: 0xFF40 is a create with
    // fmShareDenyNone, 0x0021 an open for writing with fmShareDenyWrite. A create opens for
    // reading and writing whatever the low bits say.
    const uint16_t access = create ? fmOpenReadWrite : uint16_t(mode & 0x3);
    const uint16_t share = uint16_t(mode & 0x00F0);
    int flags = O_CLOEXEC;
    flags |= access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR;
    if (create)
        flags |= O_CREAT;
    // Closes the descriptor itself, because the destructor doesn't run when a constructor throws.
    // The steps below count on it not returning. The reason is built before the call, so close
    // can't change the errno it comes from.
    auto fail = [&](const QString& reason) -> void {
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = -1;
        if (create)
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason));
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, reason));
    };
    if (fileName.isEmpty())
        fail(SystemMessage(ENOENT));
    // The process's umask still applies: with 022, the default 0666 gives a file with 0644.
    const mode_t permissions = rights != 0 ? mode_t(rights & 07777) : mode_t(0666);
    // Write access alone is opened for reading too where the file allows it, so
    // the share can be marked as asked.
    if (access == fmOpenWrite)
        FHandle = ::open(native.constData(), (flags & ~O_ACCMODE) | O_RDWR, permissions);
    // Reached with no descriptor when the access isn't write-only, or when the wider open failed,
    // as on a file with write permission alone.
    if (FHandle < 0)
        FHandle = ::open(native.constData(), flags, permissions);
    if (FHandle < 0)
        fail(SystemMessage(errno));
    // A directory can be opened for reading without an error, so it has to be refused here.
    struct stat st {};
    if (fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode))
        fail(SystemMessage(EISDIR));
    if (!TakeFileShare(FHandle, access, share))
        fail(QStringLiteral("The file is in use by another process."));
    // Only now: a file held by another must not lose its content to a refused create.
    // An empty file is left alone: cutting it to 0 makes the file system start
    // writing it out as soon as it is closed, which slows down every new file.
    struct stat held {};
    // If fstat fails the file counts as not empty, so a create still cuts it.
    const bool empty = fstat(FHandle, &held) == 0 && held.st_size == 0;
    if (create && !empty && ftruncate(FHandle, 0) != 0)
        fail(SystemMessage(errno));
}

TFileStream::TFileStream(const QString& fileName, TNewPrivateFile) : FFileName(fileName) {
    if (!fileName.isEmpty())
        FHandle = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0666);
    // For an empty name open was never called and errno tells nothing, so ENOENT stands in.
    if (FHandle < 0)
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, SystemMessage(fileName.isEmpty() ? ENOENT : errno)));
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle);
}

// Goes on after a short read or an interrupting signal until count bytes are in or the file ends.
// An error gives the bytes read so far, or 0 as at the end; ReadBuffer turns that into an
// exception.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    int64_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < count) {
        const ssize_t got = ::read(FHandle, p + total, size_t(count - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

// Keeps writing through partial writes and signals. A result below count tells of a failure, such
// as a full disk, which WriteBuffer raises.
int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0)
        return 0;
    int64_t total = 0;
    auto* p = static_cast<const char*>(buffer);
    while (total < count) {
        const ssize_t put = ::write(FHandle, p + total, size_t(count - total));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        total += put;
    }
    return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    const off_t result = ::lseek(FHandle, off_t(offset), whence);
    return result < 0 ? -1 : int64_t(result);
}

void TFileStream::SetSize(int64_t newSize) {
    // ftruncate leaves the offset alone, so a position past the new end is pulled back: at 100,
    // cutting to 40 moves it to 40. Growing keeps the position.
    const int64_t position = Position();
    if (::ftruncate(FHandle, off_t(newSize)) != 0)
        throw EStreamError(QStringLiteral("Stream write error"));
    if (position > newSize)
        Seek(newSize, TSeekOrigin::soBeginning);
}

// Asks the descriptor, so the offset isn't moved; -1 when that fails.
int64_t TFileStream::GetSize() {
    struct stat st {};
    if (fstat(FHandle, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

void TFileStream::Flush() {
    ::fsync(FHandle);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    if (FPosition < 0)
        return 0;
    // With 10 bytes and position 7, a read of 5 gives 3. At or past the end nothing is available
    // and the result is 0.
    const int64_t available = int64_t(FData.size()) - FPosition;
    const int64_t n = std::min(count, available);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, FData.data() + FPosition, size_t(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0 || FPosition < 0)
        return 0;
    // Writing past the end first grows the data, and the gap becomes zeros: 10 bytes, position 12
    // and count 3 give 15 bytes, with 10 and 11 zero. Inside the data, bytes are overwritten.
    const int64_t end = FPosition + count;
    if (end > int64_t(FData.size()))
        FData.resize(size_t(end));
    std::memcpy(FData.data() + FPosition, buffer, size_t(count));
    FPosition = end;
    return count;
}

// The position isn't checked against the data: past the end Write grows the block, and below 0
// both Read and Write return 0.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning:
        FPosition = offset;
        break;
    case TSeekOrigin::soCurrent:
        FPosition += offset;
        break;
    case TSeekOrigin::soEnd:
        FPosition = int64_t(FData.size()) + offset;
        break;
    }
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
    FData.resize(size_t(std::max<int64_t>(newSize, 0)));
    if (FPosition > newSize)
        FPosition = newSize;
}

void TMemoryStream::Clear() {
    FData.clear();
    // clear alone keeps the memory reserved; this asks for it to be given back.
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    // Takes the whole source, wherever it stood. The block is sized before reading, so ReadBuffer
    // can fill it directly.
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    SetSize(size);
    if (size > 0)
        stream.ReadBuffer(FData.data(), size);
    FPosition = 0;
}

// Writes from the first byte whatever the position, and leaves the position where it is.
void TMemoryStream::SaveToStream(TStream& stream) {
    if (!FData.empty())
        stream.WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TMemoryStream::LoadFromFile(const QString& fileName) {
    // Writers are kept out while loading, so the size and the bytes belong together.
    TFileStream file(fileName, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const QString& fileName) {
    // fmCreate has no share bits set, which counts as exclusive, so others can't open the file
    // through TFileStream until the save is done.
    TFileStream file(fileName, FileMode::fmCreate);
    SaveToStream(file);
}

} // namespace rtl
