#pragma once

#include <malloc.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>

// Open descriptors of this process.
inline int CountOpenDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

// Resident memory of this process, in bytes.
inline std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t totalPages = 0;
  std::size_t residentPages = 0;
  statm >> totalPages >> residentPages;
  return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Bytes the process holds allocated on the heap (malloc's own count): unlike resident memory, it
// leaves out freed memory the allocator keeps for reuse.
inline std::size_t HeapBytesInUse() {
  return mallinfo2().uordblks;
}

// AddressSanitizer's quarantine and valgrind's queue of freed blocks keep freed memory resident on
// purpose, so resident memory grows under them without any leak; there their leak checkers stand in
// for the figure.
inline bool ResidentMemoryIsMeaningful() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(RUNNING_ON_VALGRIND)
  return RUNNING_ON_VALGRIND == 0;
#else
  return true;
#endif
}
