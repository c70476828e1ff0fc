/*
 * Writes and flushes text, and keeps the first error so that later calls return false without
 * writing.
 */
#include "checked_output.h"

#include <cerrno>

bool CheckedOutput::WriteChecked(std::FILE* out, std::string_view text) {
  if (m_writeError != 0) return false;
  // Cleared so that an older error is not reported; EIO stands in when the failure sets none.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
  if (written) return true;
  m_writeError = errno != 0 ? errno : EIO;
  if (m_onWriteError) m_onWriteError(m_writeError);
  return false;
}
