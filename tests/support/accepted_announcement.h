#pragma once

// Batch entries as a tick hands them on, made from decoded announcements for the tests and benchmarks.

#include "scan_core.h"

// Views `announcement`'s text, which must outlive the entry.
inline AcceptedAnnouncement AcceptedOf(int adapterIndex, const Announcement& announcement, bool isNew,
                                       int foundCount, int unit = 0) {
  return AcceptedAnnouncement{adapterIndex,
                              announcement.unitAddress,
                              announcement.serialNumber,
                              announcement.unitId,
                              announcement.received,
                              announcement.text,
                              0,
                              unit,
                              isNew,
                              foundCount};
}
