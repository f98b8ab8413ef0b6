// tav-email-queue.h: `TavEmailMessageQueue`, a queue of outgoing mails that
// folds repeats, and the process-wide queue of the server's alert mails.
//
// A message is queued under its recipient and kind. While one of that
// recipient and kind waits, a new one does not queue a second mail: it
// replaces the waiting text (the newest says most) and counts one more
// folded repeat, so a fault that logs an alert every second still sends
// one mail per wait. `Pop` hands out the oldest message that has waited at
// least the given minutes, with "(N similar messages)" appended when it
// folded repeats.
//
// Thread-safety: every operation takes the queue's own lock; any thread.
#pragma once

#include <cstdint>
#include <deque>

#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

class TavEmailMessageQueue {
 public:
  using CStr = TAV::CStringT<char>;

  // Queues or folds one message. `bUrgent` puts it at the front of the
  // queue (taken by the next `Pop` regardless of its age).
  void Push(int nKind, const CStr& sRecipient, const CStr& sSubject, const CStr& sBody,
            bool bUrgent);
  // Takes the oldest message first queued at least `nMinutes` minutes ago
  // (at `nNow`, seconds since 1970; 0 means the current time). False when
  // none is due; the out texts are then unchanged.
  bool Pop(int nMinutes, CStr& sRecipient, CStr& sSubject, CStr& sBody, int64_t nNow = 0);
  size_t GetCount();

 private:
  struct Message {
    int nKind = 0;
    CStr sRecipient, sSubject, sBody;
    int64_t tQueued = 0;  // first queued
    int nFolded = 0;      // repeats folded into it
    bool bUrgent = false;
  };
  QzAutoCriticalSection m_cs{"TavEmailMessageQueue"};
  std::deque<Message> m_messages;  // oldest first
};

// The alert mails of the file server, emptied by its maintenance thread.
extern TavEmailMessageQueue g_alert_email_queue;
