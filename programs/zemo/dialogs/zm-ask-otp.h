// zm-ask-otp.h: the client's answer to a mediator that asks for a one-time
// password: `ZmAskOtpCode` shows the one-time-password page
// (qztp-check-otp-page.h) modally, with the mediator's prompt as its
// caption and the product's look, and gives the six digits typed.
// `ZmInstallOtpDialog` makes it the protocol file system's
// `g_pQzAskOtpCode` (backends/qzsp/qzsp-file-sys.h), so that signing in to
// an account with a second factor asks the user.
//
// The page runs on the thread of the program's QApplication: a caller on
// another thread waits while it runs there. In a process without a
// QApplication (no window system) nothing can be asked: the answer is
// false, as if the user had cancelled, and a line goes to the log.
//
// Thread-safety: any thread (above); install at start-up.
#pragma once

#include "portable/core/tav-string.h"

bool ZmAskOtpCode(long nParentWindow, const TAV::CStringT<char>& sPrompt, bool bOwnLook,
                  TAV::CStringT<char>& sCode);
void ZmInstallOtpDialog();
