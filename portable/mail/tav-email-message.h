// tav-email-message.h: `TavConstructedEmailMessage`, one outgoing e-mail
// on its way through a sender, with the result of its SMTP attempt.
//
// A plain record: the senders read and write its fields directly. The
// four result fields (`m_err` to `m_bRetriable`) are written by the SMTP
// road only.
//
// Thread-safety: none; one sender owns a record for one send.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

struct TavConstructedEmailMessage {
  TAV::CStringT<char> m_sToA;       // recipient address (one)
  TAV::CStringT<char> m_sToNameA;   // recipient display name
  TAV::CStringT<char> m_sSubjectA;  // subject, plain text
  TAV::CStringT<char> m_sBodyA;     // plain text or HTML
  bool m_bBodyHasHeaders = false;   // the body begins with its own content headers
  TAV::CTavArray<TAV::CStringT<char>> m_asAttachments;  // local file paths, in order
  TAV::CStringT<char> m_sMessageIdA;                    // chosen by the sender, no angle brackets
  TavTermErr m_err;                                     // error kind of the SMTP attempt
  TAV::CStringT<char> m_sErrA;                          // its error text
  int32_t m_nRespCodeMain = 0;                          // last three-digit reply code
  int32_t m_nRespCodeExt = 0;                           // its enhanced code, packed (tav-smtp.h)
  bool m_bRetriable = false;                            // the failure was judged temporary
};
