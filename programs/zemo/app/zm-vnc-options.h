// zm-vnc-options.h: the viewer's per-computer options file as the client
// uses it: reading and writing the record ("vnc-config-<server>.tic" of
// the profile), its switch form, and the two entries that settle the
// remote user account before a VNC session or show the viewer's options.
//
// The remote account is chosen by the remote desktop account dialog; the
// client gives it to these entries as `ZmChooseRemoteAccountFn` (the
// computer, the preselected account, whether every account is offered;
// the chosen user id out; 1 when the dialog ended with a choice or an
// empty one, else its error).
//
// Thread-safety: the main thread; no state between calls.
#pragma once

#include <functional>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "programs/desk-viewer/desk-viewer-options.h"
#include "qztp/qztp-conn-info.h"

// The options file: false with the file's or the reader's error.
bool ReadOptions(const TAV::CStringT<char>& sPath, CClientVNCOptions& opt, TavTermErr& err,
                 TAV::CStringT<char>& sErr);
bool WriteOptions(const TAV::CStringT<char>& sPath, const CClientVNCOptions& opt, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

// "/host=\"H\" /port=P" and the switches of the values that differ from
// the defaults. The password is never among them: the viewer receives it
// on a descriptor (`TavVncStartViewer`).
TAV::CStringT<char> CreateCommandLine(const CClientVNCOptions& opt,
                                      const TAV::CStringT<char>& sHost, uint16_t nPort);

using ZmChooseRemoteAccountFn = std::function<int(
    const QztpConnInfo& ci, const TAV::CStringT<char>& sPreselected, bool bAllAccounts,
    TAV::CStringT<char>& sChosen, TavTermErr& err, TAV::CStringT<char>& sErr)>;

// Makes sure the computer's options name the remote account: nothing is
// asked when the file names none (authentication type other than 30);
// a stored account is confirmed; without a file the account is chosen and
// a new record with it written.
bool CreateDefaultVNCOptions(const QztpConnInfo& ci, const ZmChooseRemoteAccountFn& choose,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
// Chooses the account (preselected: the file's, when its type is 30) and
// starts the viewer's options for the file.
bool ShowVNCOptions(const QztpConnInfo& ci, const ZmChooseRemoteAccountFn& choose, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
