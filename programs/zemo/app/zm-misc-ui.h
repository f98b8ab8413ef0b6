// zm-misc-ui.h: the version and environment text of the About box and of
// support requests, and the client's support request ("Contact Support").
//
// `ZemoSendSupportTicket` packs the client's logs and profile (never its
// account or key files: the sender leaves them out) with the version
// details into "Zemo-<local time>.zip" ("Crash-..." for crash reports),
// uploads it to the support server of the ticket settings
// (`QzGetSupportTicketSettings`: the product's web site) under its
// progress window, files the ticket for the signed-in account and opens the
// ticket's page in the browser. The archive is made in the user's own
// temporary folder (owner-only: it holds the logs). After a ticket it is
// deleted; after a failure it stays there, and an error box names it and
// the support address to mail it to.
//
//   ZemoSendSupportTicket(false, nDashboardWindow);
//
// Thread-safety: `GetDetailsTextExplorer` reads process-wide values set at
// start-up (any thread); the support request runs on the GUI thread.
#pragma once

#include <functional>
#include <string>

#include "portable/core/tav-string.h"

// The executable's path (with backslashes), the version line, the
// account's user, e-mail and computer id, whether the process is
// elevated, the language and locale, the system's version and the local
// server's description; lines end in "\r\n".
TAV::CStringT<char> GetDetailsTextExplorer();
// The local server's description (empty until set).
void ZmSetLocalServerInfo(const TAV::CStringT<char>& s);

// The support request of "Contact Support" over the window `nParent` (a
// window number, or 0). Without windows it only writes its reason to the
// log.
void ZemoSendSupportTicket(bool bCrash, long nParent);
// Opens the created ticket's page in the default browser (web addresses
// only); the verb is not used.
bool OpenTicketUrl(const TAV::CStringT<char>& sUrl, const TAV::CStringT<char>& sVerb,
                   TAV::CStringT<char>& sErr);
// The error boxes of the support request (null: the message box).
using ZmSupportMsgBoxFn =
    std::function<int(long nParent, const std::string& sText, unsigned nStyle)>;
void ZmSetSupportMsgBox(ZmSupportMsgBoxFn fn);
