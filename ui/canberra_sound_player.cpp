#include "canberra_sound_player.h"

#include <canberra.h>

CanberraSoundPlayer::CanberraSoundPlayer(std::function<void()> bell, QObject* parent)
    : QObject(parent), m_bell(std::move(bell)) {
  if (ca_context_create(&m_context) < 0) {
    m_context = nullptr;
    return;
  }
  ca_context_change_props(m_context, CA_PROP_APPLICATION_NAME, "KeloScanner", CA_PROP_APPLICATION_ID,
                          "keloscanner", CA_PROP_APPLICATION_ICON_NAME, "keloscanner", nullptr);
  ca_proplist_create(&m_event);
  ca_proplist_sets(m_event, CA_PROP_EVENT_ID, "button-pressed");
  ca_proplist_sets(m_event, CA_PROP_EVENT_DESCRIPTION, "Unit announcement");
  // The same short sound plays again and again: let the sound server keep it.
  ca_proplist_sets(m_event, CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
  // Destroying the context ends every playing sound and reports it to OnFinished.
  if (m_context) ca_context_destroy(m_context);
  if (m_event) ca_proplist_destroy(m_event);
}

void CanberraSoundPlayer::Play() {
  if (!m_context) return;
  int expected = Idle;
  if (!m_state.compare_exchange_strong(expected, Playing)) return;
  if (m_clickMissing) {
    Finish(CA_ERROR_NOTFOUND);
    return;
  }
  const int result = ca_context_play_full(m_context, 0, m_event, &CanberraSoundPlayer::OnFinished, this);
  if (result < 0) Finish(result);
}

void CanberraSoundPlayer::OnFinished(ca_context*, std::uint32_t, int error, void* self) {
  static_cast<CanberraSoundPlayer*>(self)->Finish(error);
}

void CanberraSoundPlayer::Finish(int error) {
  if (error == CA_ERROR_NOTFOUND) m_clickMissing = true;
  const int next = error == CA_ERROR_NOTFOUND ? BellDue : Idle;
  int expected = Playing;
  if (!m_state.compare_exchange_strong(expected, next) || next != BellDue) return;
  // May run on a libcanberra thread: the bell rings on the player's own thread.
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_bell();
        m_state = Idle;
      },
      Qt::QueuedConnection);
}
