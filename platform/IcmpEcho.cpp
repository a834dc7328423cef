/*
 * Sends a single ICMP echo request without data to an IPv4 address and reports whether the
 * matching reply arrives in time. IcmpEcho builds the packet, has Checksum seal it, and then reads
 * messages until one matches or the deadline passes. Bad addresses, socket errors and silence all
 * give false alike.
 */
#include "platform/IcmpEcho.h"

#include "platform/FileDescriptor.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int EchoBytes = 8;
// An answer of an echo without data: the IP header and the ICMP header.
constexpr int ReplyBufferBytes = 28 + 64;

// The Internet checksum: the complement of the sum of big-endian 16-bit words, with carries folded
// back in. For 08 00 00 00 12 34 00 01 the sum is 0x1A35 and the result 0xE5CA.
uint16_t Checksum(const uint8_t* data, int length) {
    uint32_t sum = 0;
    for (int i = 0; i + 1 < length; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (length % 2)
        sum += uint32_t(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

} // namespace

bool IcmpEcho(const QString& address, int timeoutMs) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    // Takes only a dotted IPv4 address; host names are not looked up.
    if (inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1)
        return false;

    bool raw = false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        // Linux may deny the datagram kind to this user's group; the raw kind needs a privilege
        // instead.
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    const TFileDescriptor socketFd(fd);
    if (socketFd.Get() < 0)
        return false;

    const uint32_t random = QRandomGenerator::global()->generate();
    const auto identifier = uint16_t(random & 0xFFFF);
    const auto sequence = uint16_t(random >> 16);
    uint8_t request[EchoBytes] = {ICMP_ECHO, 0, 0, 0, uint8_t(identifier >> 8), uint8_t(identifier),
                                  uint8_t(sequence >> 8), uint8_t(sequence)};
    // Computed while bytes 2 and 3 are still zero, as the checksum covers its own field.
    const uint16_t sum = Checksum(request, EchoBytes);
    request[2] = uint8_t(sum >> 8);
    request[3] = uint8_t(sum);
    if (::sendto(socketFd.Get(), request, EchoBytes, 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) != EchoBytes)
        return false;

    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps unrelated messages and interrupted waits from extending the time.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t reply[ReplyBufferBytes];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd waitFor{socketFd.Get(), POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t received =
            ::recvfrom(socketFd.Get(), reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A raw socket also receives ICMP messages meant for other programs.
        if (from.sin_addr.s_addr != target.sin_addr.s_addr)
            continue;
        // A raw socket shows the IP header; a datagram socket only the ICMP message.
        int offset = 0;
        if (raw) {
            if (received < 1)
                continue;
            // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
            offset = (reply[0] & 0x0F) * 4;
        }
        if (received < offset + EchoBytes)
            continue;
        const uint8_t* icmp = reply + offset;
        const auto replySequence = uint16_t(icmp[6] << 8 | icmp[7]);
        // The system puts its own identifier into a datagram socket's echoes.
        const bool ours = replySequence == sequence &&
                          (!raw || uint16_t(icmp[4] << 8 | icmp[5]) == identifier);
        // The type check also skips our own request, which a raw socket sees when the target is
        // this machine.
        if (icmp[0] == ICMP_ECHOREPLY && icmp[1] == 0 && ours)
            return true;
    }
}
