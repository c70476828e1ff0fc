/*
 * Goes through three environment variables in turn and stops at the first that settles the answer.
 * A Wayland display that refuses the connection still leaves X to be tried. An empty variable
 * counts as unset.
 */
#include "display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool WaylandReachable(const char* display) {
  // A relative name is looked up in XDG_RUNTIME_DIR: wayland-0 with /run/user/1000 gives
  // /run/user/1000/wayland-0. front() needs a non-empty name, which Environment() ensures.
  std::string path = display;
  if (path.front() != '/') {
    const char* runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

bool XReachable(const char* display) {
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  // xcb_connect() returns an object even on failure, so its error state is asked for, and it is
  // released either way.
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reachable;
}

}  // namespace

bool DisplayReachable() {
  if (Environment("QT_QPA_PLATFORM") != nullptr) return true;
  if (const char* wayland = Environment("WAYLAND_DISPLAY"); wayland != nullptr && WaylandReachable(wayland))
    return true;
  const char* x = Environment("DISPLAY");
  return x != nullptr && XReachable(x);
}
