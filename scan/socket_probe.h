#pragma once

// The start-up check of both front ends: one IPv4 UDP socket is created and closed at once. Where that
// fails there is nothing to scan with. Returns 0 when it works, else the errno of the failure.
int ProbeIpv4Socket();

inline bool Ipv4SocketsAvailable() {
  return ProbeIpv4Socket() == 0;
}
