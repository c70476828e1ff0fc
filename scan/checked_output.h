#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

// Output whose every write is checked: the first failure is kept (its errno) and reported once to
// the handler; nothing more is written after it. Each write ends with its output flushed, so that a
// reader at the other end of a pipe sees it at once.
class CheckedOutput {
 public:
  virtual ~CheckedOutput() = default;
  // Called once, with errno, when a write or flush first fails.
  void OnWriteError(std::function<void(int error)> handler) { m_onWriteError = std::move(handler); }
  // The errno of the first failed write, or 0.
  int WriteError() const { return m_writeError; }

 protected:
  // Writes `text` and flushes; false once any write has failed.
  bool WriteChecked(std::FILE* out, std::string_view text);

 private:
  std::function<void(int)> m_onWriteError;
  int m_writeError = 0;
};
