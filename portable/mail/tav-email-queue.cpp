// tav-email-queue.cpp: the folding mail queue; see tav-email-queue.h.
#include "portable/mail/tav-email-queue.h"

#include "portable/sys/tav-time.h"

// Holds mails until they are due, keeping at most one waiting mail per kind and recipient. Push
// folds a repeat into the waiting entry, and Pop removes and returns the first entry that is
// urgent or old enough. Both work on one deque, guarded by m_cs.
TavEmailMessageQueue g_alert_email_queue;

void TavEmailMessageQueue::Push(int nKind, const CStr& sRecipient, const CStr& sSubject,
                                const CStr& sBody, bool bUrgent) {
  QzCritSecLock lock(m_cs, "TavEmailMessageQueue::Push");
  for (Message& m : m_messages) {
    if (m.nKind == nKind && m.sRecipient.CompareNoCase(sRecipient) == 0) {
      m.sSubject = sSubject;
      m.sBody = sBody;
      // tQueued stays as it was, so repeats cannot postpone the mail.
      m.nFolded++;
      // A later ordinary repeat does not take the urgency back.
      m.bUrgent = m.bUrgent || bUrgent;
      return;
    }
  }
  Message m;
  m.nKind = nKind;
  m.sRecipient = sRecipient;
  m.sSubject = sSubject;
  m.sBody = sBody;
  m.tQueued = CTime::GetCurrentTime().GetTime();
  m.bUrgent = bUrgent;
  if (bUrgent) {
    m_messages.push_front(m);
  } else {
    m_messages.push_back(m);
  }
}

bool TavEmailMessageQueue::Pop(int nMinutes, CStr& sRecipient, CStr& sSubject, CStr& sBody,
                               int64_t nNow) {
  if (nNow == 0) nNow = CTime::GetCurrentTime().GetTime();
  QzCritSecLock lock(m_cs, "TavEmailMessageQueue::Pop");
  for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
    // With nMinutes 5, an ordinary entry is skipped at 299 seconds and due at 300.
    if (!it->bUrgent && nNow - it->tQueued < static_cast<int64_t>(nMinutes) * 60) continue;
    sRecipient = it->sRecipient;
    sSubject = it->sSubject;
    sBody = it->sBody;
    if (it->nFolded > 0) {
      CStr sMore;
      sMore.Format("\n(%d similar messages)\n", it->nFolded);
      sBody += sMore;
    }
    m_messages.erase(it);
    return true;
  }
  return false;
}

size_t TavEmailMessageQueue::GetCount() {
  QzCritSecLock lock(m_cs, "TavEmailMessageQueue::GetCount");
  return m_messages.size();
}
