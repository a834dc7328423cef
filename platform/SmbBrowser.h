#pragma once
// The servers of a workgroup as the network browser lists them, through
// libsmbclient, signed on as a guest.

#include "platform/StationNetwork.h"

// An empty workgroup stands for this PC's own (the "workgroup" of smb.conf).
TServerList BrowseWorkgroupServers(const QString& workgroup, int timeoutMs);
