#pragma once

#include <cstdio>

#include "sound_player.h"

// The click of the window, on a terminal: the bell character written to the terminal's stream.
class TerminalBell final : public SoundPlayer {
 public:
  explicit TerminalBell(std::FILE* terminal) : m_terminal(terminal) {}
  // A buffered stream sends the bell with the next flush, together with the tick's lines.
  void Play() override { std::fputc('\a', m_terminal); }

 private:
  std::FILE* m_terminal;
};
