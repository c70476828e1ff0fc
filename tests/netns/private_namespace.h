#pragma once

#include <string>

// Keeps a test process off the machine's own network.
//
// A test binary that opens sockets calls EnterPrivateNamespace() first thing in main(), while the
// process is still single-threaded: the process then lives in a fresh, empty network namespace for
// the rest of its life, and every socket it opens, every child it starts and every namespace it
// builds is reached from there. When the call fails (typically: not root), socket tests must skip;
// they must never run in the namespace the process started in.
namespace kelo::netns {

// With this environment variable set to 1, a process that cannot enter its namespace ends at once with
// status 1 instead of skipping its socket tests (CI sets it).
inline constexpr char kRequireVariable[] = "KELO_REQUIRE_NETNS";

// Moves the calling process into a new network namespace. Returns false when it could not; the
// reason is then in PrivateNamespaceError(). Ends the process when kRequireVariable is 1.
bool EnterPrivateNamespace();

// True once EnterPrivateNamespace() succeeded in this process.
bool InPrivateNamespace();

// Why EnterPrivateNamespace() failed, or empty.
const std::string& PrivateNamespaceError();

// The message a socket test skips with when InPrivateNamespace() is false.
std::string SkipMessage();

}  // namespace kelo::netns
