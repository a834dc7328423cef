#pragma once
// One ICMP echo request and the wait for its reply, through an ICMP datagram
// socket where the system lets every user have one, else a raw socket (which
// needs the right to open one, as root has).

#include <QString>

// True when the host (dotted IPv4) answered an echo without data within
// timeoutMs; false for no answer, another answer or an address that is not one.
bool IcmpEcho(const QString& address, int timeoutMs);
