#pragma once

#include <netinet/in.h>

#include <cstdint>

inline constexpr char ANNOUNCE_GROUP[] = "225.0.0.88";
inline constexpr std::uint16_t ANNOUNCE_PORT = 8642;

// Where every listener binds: any address, ANNOUNCE_PORT.
sockaddr_in ListenerLocalAddress();
// The group join of the listener for the link with index `ifindex` and its address `interfaceAddress`.
ip_mreqn ListenerMembership(int ifindex, std::uint32_t interfaceAddress);

// The socket of every record's listener, open for the link with index `ifindex` and its IPv4 address
// `interfaceAddress` (network byte order): non-blocking, the receive buffer raised, IP_PKTINFO and
// SO_TIMESTAMPNS on, address reuse, IP_MULTICAST_ALL and IP_MULTICAST_LOOP off, bound to ANNOUNCE_PORT on
// any address, ANNOUNCE_GROUP joined on that link (an `ifindex` of 0 joins on the first link that holds
// the address). Returns the descriptor, or -1 (errno set) when a step failed. The benchmarks' bare
// receive loops open theirs with it too, so that they measure the listeners' very sockets.
int OpenGroupListenerSocket(int ifindex, std::uint32_t interfaceAddress);
