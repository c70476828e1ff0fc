#pragma once

#include <QObject>
#include <atomic>
#include <functional>

#include "sound_player.h"

struct ca_context;
struct ca_proplist;

// The click through libcanberra: the event sound "button-pressed" of the desktop's sound theme, played
// asynchronously. Where the theme has no such sound the bell rings instead. A click is skipped while
// the previous one still plays (or its bell is still due), so a burst of announcements gives one click
// rather than a pile-up. Other failures (no sound server, say) play nothing and are not reported.
class CanberraSoundPlayer final : public QObject, public SoundPlayer {
 public:
  // `bell` rings the desktop's bell; it is called on the thread that created the player.
  explicit CanberraSoundPlayer(std::function<void()> bell, QObject* parent = nullptr);
  ~CanberraSoundPlayer() override;

  void Play() override;

 private:
  enum State { Idle, Playing, BellDue };
  static void OnFinished(ca_context* context, std::uint32_t id, int error, void* self);
  // Ends the click that is playing. libcanberra may report a failure both through the callback and
  // through play's result; only the first report counts.
  void Finish(int error);

  ca_context* m_context = nullptr;
  ca_proplist* m_event = nullptr;
  std::function<void()> m_bell;
  std::atomic<int> m_state{Idle};
  // Set once the click was not found (no such sound in the theme, or no sound device): from then on
  // the bell rings without asking libcanberra again, which would fail the same way every time.
  std::atomic<bool> m_clickMissing{false};
};
