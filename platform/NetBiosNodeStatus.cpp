/*
 * Asks one IPv4 host over UDP for its NetBIOS name table and picks the computer name from it. The
 * query sends a request with a random transaction id, then feeds each datagram received to the
 * parser until one answers that request or the time is up. The parser checks that the bytes are
 * there before it reads them, and turns the table into names with suffix and group flag. Failures
 * of the query all come back as an empty name, without a reason.
 */
#include "platform/NetBiosNodeStatus.h"

#include "platform/CodePage.h"
#include "platform/FileDescriptor.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetBiosNodeStatus {

namespace {

constexpr uint16_t TypeNbstat = 0x0021;
constexpr uint16_t ClassIn = 0x0001;
// Parts of the header's flags word: the top bit marks an answer, the next four hold the operation,
// the lowest four the error code.
constexpr uint16_t FlagResponse = 0x8000;
constexpr uint16_t OpcodeMask = 0x7800;
constexpr uint16_t RcodeMask = 0x000F;
constexpr int HeaderBytes = 12;
// 15 characters of name, one suffix byte and two bytes of flags.
constexpr int NameEntryBytes = 18;
constexpr int NameChars = 15;
constexpr uint16_t NameGroup = 0x8000;
constexpr uint16_t NameDeregistering = 0x1000;
constexpr uint16_t NameConflict = 0x0800;
// A name of labels in an answer is one label of 32 bytes; anything longer is not one.
constexpr int MaxNameBytes = 255;

// Network order, high byte first: 0x0021 is written as 00 21.
void PutU16(QByteArray& out, uint16_t value) {
    out.append(char(value >> 8));
    out.append(char(value & 0xFF));
}

// Reads forward through a reply. The reading methods do not check the length, so callers ask Has
// first; the bytes are borrowed and must outlive the reader.
class TReader {
public:
    explicit TReader(const QByteArray& bytes) : FBytes(bytes) {}
    bool Has(int count) const { return count >= 0 && FPos + count <= FBytes.size(); }
    uint8_t U8() { return uint8_t(FBytes[FPos++]); }
    uint16_t U16() {
        // Read in a statement of its own, because C++ does not fix which side of "|" is evaluated
        // first.
        const uint16_t high = U8();
        return uint16_t(high << 8 | U8());
    }
    void Skip(int count) { FPos += count; }
    const char* Here() const { return FBytes.constData() + FPos; }

    // Steps over a name: a pointer (two bytes) or labels up to the empty one.
    bool SkipName() {
        int used = 0;
        while (Has(1)) {
            const uint8_t length = U8();
            // Two top bits set mark a pointer, which ends the name. It is stepped over and not
            // followed, so pointers cannot form a loop.
            if ((length & 0xC0) == 0xC0)
                return Has(1) && (Skip(1), true);
            if (length == 0)
                return true;
            // Counts the length byte too: a 32-byte label uses 33.
            used += length + 1;
            if (used > MaxNameBytes || !Has(length))
                return false;
            Skip(length);
        }
        return false;
    }

private:
    const QByteArray& FBytes;
    qsizetype FPos = 0;
};

} // namespace

QByteArray Request(uint16_t transactionId) {
    QByteArray out;
    PutU16(out, transactionId);
    PutU16(out, 0); // a query, no recursion
    PutU16(out, 1); // one question
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, 0);
    // "*" padded with zero bytes to 16, each half-byte as a letter from 'A'.
    out.append(char(32));
    // '*' is 0x2A and becomes "CK", a zero byte becomes "AA". The request is 50 bytes: 12 of
    // header, 34 of name, 4 of type and class.
    for (int i = 0; i < 16; ++i) {
        const uint8_t c = i == 0 ? uint8_t('*') : uint8_t(0);
        out.append(char('A' + (c >> 4)));
        out.append(char('A' + (c & 0x0F)));
    }
    out.append(char(0));
    PutU16(out, TypeNbstat);
    PutU16(out, ClassIn);
    return out;
}

// nullopt means this is not the answer to our request; an empty list is a valid answer without
// usable names.
std::optional<std::vector<TName>> ParseResponse(const QByteArray& reply, uint16_t transactionId) {
    TReader reader(reply);
    if (!reader.Has(HeaderBytes))
        return std::nullopt;
    const uint16_t id = reader.U16();
    const uint16_t flags = reader.U16();
    const uint16_t questions = reader.U16();
    const uint16_t answers = reader.U16();
    reader.Skip(4);
    if (id != transactionId || !(flags & FlagResponse) || (flags & OpcodeMask) != 0 || (flags & RcodeMask) != 0 ||
        answers < 1)
        return std::nullopt;
    // An answer may repeat the question; each one is a name plus four bytes of type and class.
    for (int i = 0; i < questions; ++i) {
        if (!reader.SkipName() || !reader.Has(4))
            return std::nullopt;
        reader.Skip(4);
    }
    // Ten bytes follow the name: type 2, class 2, time to live 4, data length 2.
    if (!reader.SkipName() || !reader.Has(10))
        return std::nullopt;
    const uint16_t type = reader.U16();
    const uint16_t rrClass = reader.U16();
    reader.Skip(4); // time to live
    const uint16_t dataLength = reader.U16();
    if (type != TypeNbstat || rrClass != ClassIn || !reader.Has(dataLength) || dataLength < 1)
        return std::nullopt;
    const int count = reader.U8();
    // Three names need 1 + 3 * 18 = 55 bytes. More data may follow them; with this check the loop
    // below stays inside the reply.
    if (1 + count * NameEntryBytes > dataLength)
        return std::nullopt;

    std::vector<TName> names;
    for (int i = 0; i < count; ++i) {
        QByteArray raw(reader.Here(), NameChars);
        reader.Skip(NameChars);
        const uint8_t suffix = reader.U8();
        const uint16_t nameFlags = reader.U16();
        const qsizetype zero = raw.indexOf('\0');
        if (zero >= 0)
            raw.truncate(zero);
        while (raw.endsWith(' '))
            raw.chop(1);
        // Skipped after the whole entry was read, so the reader already stands at the next one.
        if (nameFlags & (NameDeregistering | NameConflict))
            continue;
        names.push_back({AnsiToUnicode(raw), suffix, bool(nameFlags & NameGroup)});
    }
    return names;
}

QString ComputerName(const std::vector<TName>& names) {
    // The suffix is the outer loop: a name with 0x00 wins over one with 0x20 wherever they stand
    // in the table. Group names are passed over, as they belong to a workgroup or domain.
    for (const uint8_t suffix : {uint8_t(0x00), uint8_t(0x20)})
        for (const TName& name : names)
            if (!name.Group && name.Suffix == suffix && !name.Name.isEmpty())
                return name.Name;
    return QString();
}

QString QueryComputerName(const QString& address, int timeoutMs, uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1)
        return QString();
    const TFileDescriptor socketFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socketFd.Get() < 0)
        return QString();
    // Connected, so only that host's answers arrive and a closed port shows at once.
    if (::connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return QString();
    const auto transactionId = uint16_t(QRandomGenerator::global()->generate());
    const QByteArray request = Request(transactionId);
    if (::send(socketFd.Get(), request.constData(), size_t(request.size()), 0) != request.size())
        return QString();

    using Clock = std::chrono::steady_clock;
    // Fixed once, so interrupted waits and stray datagrams do not lengthen the timeout.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QByteArray reply(1500, Qt::Uninitialized);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Less than a full millisecond rounds down to 0 and ends the wait; a negative value would
        // make poll wait forever.
        if (left <= 0)
            return QString();
        pollfd waitFor{socketFd.Get(), POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return QString();
        const ssize_t received = ::recv(socketFd.Get(), reply.data(), size_t(reply.size()), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return QString(); // refused: nothing listens there
        }
        // A datagram that does not parse is ignored and the wait goes on. A valid answer without a
        // suitable name ends it with an empty string.
        if (const auto names = ParseResponse(reply.left(qsizetype(received)), transactionId))
            return ComputerName(*names);
    }
}

} // namespace NetBiosNodeStatus
