/*
 * Tries one datagram socket and reads errno before another call can change it.
 */
#include "socket_probe.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int ProbeIpv4Socket() {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (probe < 0) return errno;
  ::close(probe);
  return 0;
}
