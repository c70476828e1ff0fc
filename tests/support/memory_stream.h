#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A FILE* that writers write to and a test reads back.
class MemoryStream {
 public:
  MemoryStream() : m_file(open_memstream(&m_data, &m_size)) {}
  ~MemoryStream() {
    std::fclose(m_file);
    std::free(m_data);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* File() { return m_file; }
  // What has been flushed so far: a writer flushes at the end of each call.
  std::string Flushed() const { return std::string(m_data, m_size); }

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::FILE* m_file;
};
