#include "private_namespace.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelo::netns {
namespace {

bool g_entered = false;
std::string g_error = "EnterPrivateNamespace() was not called";

}  // namespace

bool EnterPrivateNamespace() {
  if (g_entered) return true;
  if (unshare(CLONE_NEWNET) != 0) {
    g_error = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    // CI sets this so that a run without namespaces fails instead of passing with its socket tests skipped.
    if (const char* required = std::getenv(kRequireVariable); required != nullptr && *required == '1') {
      std::fprintf(stderr, "[ netns ] %s is set and %s\n", kRequireVariable, g_error.c_str());
      std::exit(1);
    }
    return false;
  }
  g_entered = true;
  g_error.clear();
  return true;
}

bool InPrivateNamespace() {
  return g_entered;
}

const std::string& PrivateNamespaceError() {
  return g_error;
}

std::string SkipMessage() {
  return "socket test skipped: it runs only inside a private network namespace, and " + g_error +
         " (run the tests as root)";
}

}  // namespace kelo::netns
