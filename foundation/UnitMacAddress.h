#pragma once
// The hardware address of the computer's network adapters, which the web
// service receives as the client's identifier.

#include <QString>

// One line per adapter with a hardware address, in the system's interface
// order: six two-digit upper-case hexadecimal numbers joined by "-", each line
// ended by CR LF. Loopback interfaces and all-zero addresses are left out.
QString GetMacAddressList();

// The first line of that list, trimmed; empty when there is none or on any failure.
QString GetFirstMacAddress();
