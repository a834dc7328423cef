#pragma once
// The NetBIOS node-status query (RFC 1002, 4.2.17 and 4.2.18): asked of one
// address on UDP port 137, it answers with the names that host has
// registered. The reverse look-up of an address falls back to it when the
// name service knows no name, as the system's own reverse look-up does.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace NetBiosNodeStatus {

inline constexpr uint16_t Port = 137;

struct TName {
    QString Name;       // without the padding blanks
    uint8_t Suffix = 0; // the 16th byte: 0x00 workstation, 0x20 server, ...
    bool Group = false;
};

// The request for the names of "*" with the transaction id.
QByteArray Request(uint16_t transactionId);
// The names of an answer to Request(transactionId); nullopt for anything else
// (another id, not an answer, an error code, short or inconsistent).
std::optional<std::vector<TName>> ParseResponse(const QByteArray& reply, uint16_t transactionId);
// The computer name among them: the first unique name with suffix 0x00, else
// the first unique one with 0x20; empty when none.
QString ComputerName(const std::vector<TName>& names);

// Asks the address (dotted IPv4) and waits up to timeoutMs for its answer;
// the computer name, or empty when there is none. The port is a parameter for
// tests, which answer on loopback.
QString QueryComputerName(const QString& address, int timeoutMs, uint16_t port = Port);

} // namespace NetBiosNodeStatus
