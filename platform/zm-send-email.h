// zm-send-email.h: one e-mail message handed to the desktop's mail program.
//
// On Linux the message goes through `xdg-email` (argument vector, never a
// shell) with its subject, body and attachments: the desktop's composer
// opens it for the user to send (Linux has no unseen send). The recipient
// must be a plain e-mail address (the address check of portable/mail), so
// that it can never be read as an option or carry further mailto fields.
//
// Thread-safety: the properties are guarded by a lock; `sendEmail` blocks
// until `xdg-email` returns.
#pragma once

#include <mutex>
#include <vector>

#include "portable/core/tav-string.h"

class TavSendEmail {
 public:
  using WStr = TAV::CStringT<char16_t>;

  bool result() const;
  WStr sErr() const;
  WStr recepient() const;
  void setRecepient(const WStr& s);
  WStr body() const;
  void setBody(const WStr& s);
  WStr subject() const;
  void setSubject(const WStr& s);
  // Kept, not passed on (the mail program sends as the user).
  WStr sender() const;
  void setSender(const WStr& s);
  std::vector<WStr> attachments() const;
  void setAttachments(const std::vector<WStr>& paths);

  // True when subject and recipient are set and the recipient is an
  // e-mail address; otherwise false with `sErr` "not valid subject" (tested
  // first) or "not valid recepient".
  bool validateParams();
  // Validates, then hands the message over; the outcome is `result()`.
  void sendEmail();

  // The program run (tests point it elsewhere).
  static void SetMailProgram(const TAV::CStringT<char>& sPath);

 private:
  mutable std::mutex m_lock;
  bool m_bResult = false;
  WStr m_sErr, m_sRecepient, m_sBody, m_sSubject, m_sSender;
  std::vector<WStr> m_attachments;
};

// Makes and sends a `TavSendEmail` of the UTF-8 texts; on failure `sErr`
// becomes its reason (empty when the mail program failed).
bool sendEmailMessage(const TAV::CStringT<char>& sRecipient, const TAV::CStringT<char>& sBody,
                      const TAV::CStringT<char>& sSubject,
                      const std::vector<TAV::CStringT<char>>& attachments,
                      TAV::CStringT<char>& sErr);
