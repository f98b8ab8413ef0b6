// sharing-flow.h: sharing a folder of one of the account's computers with
// another user of the account service (a folder grant the mediator keeps),
// creating a public link to a file or folder, the share-name rule, the
// hook that makes sure this computer serves files before one of its
// folders is shared, and the interface through which the sharing dialogs
// reach the product (`CSharingUIDelegate`).
//
//   if (TavShareFolderPrivate("office", "/home/ann/Photos/", "bob@example.com", "photos",
//                             true, hParent)) ...   // one message box said how it went
//
// Every failure ends in exactly one message box (`QzFsMsgBox`); a declined
// invitation ends quietly. Each mediator request runs on a worker thread
// while the UI thread goes on handling events behind an application-modal
// busy window ("sharing-busy": "Looking up the recipient...", "Sharing the
// folder...", "Creating the public link..."), so that a slow or silent
// mediator never freezes the windows; the calls still return only once
// the share or the link is made or refused. Nothing is stored locally:
// shares and links live at the mediator.
//
// Thread-safety: UI thread only; `g_CheckEnableFileServing` is set by the
// client on that thread.
#pragma once

#include <initializer_list>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class CSharingDlgBase;

enum EnSharingItemType : int {
  kSharingItemUnspecified = 0,
  kSharingItemFile = 1,
  kSharingItemFolder = 2,
};

enum EnUnifiedSharingAccessMode : int {
  kSharingAccessPrivate = 0,
  kSharingAccessPublicLink = 1,
};

// The product's side of the sharing dialogs; every body has a default.
class CSharingUIDelegate {
 public:
  using CStr = TAV::CStringT<char>;
  virtual ~CSharingUIDelegate() = default;
  // Called first by a sharing dialog's initialisation; false aborts it with
  // the message.
  virtual bool OnCreate(CSharingDlgBase* pDlg, TavTermErr& err, CStr& sErr);
  // A local path under the product's root folder to the remote item's URL.
  virtual bool LocalPathToRemoteUrl(const CStr& sPath, CStr& sUrl, TavTermErr& err, CStr& sErr);
  // A path on a computer back to a local path.
  virtual bool ServerPathToLocalPath(const CStr& sDeviceUrl, const CStr& sServerPath,
                                     CStr& sLocalPath, TavTermErr& err, CStr& sErr);
  // The web address of a new public link (by default the product's own form).
  virtual CStr MakePublicLinkURL(const CStr& sLinkId, EnSharingItemType eType);
  virtual CStr FormatPublicLinkURLForDisplay(const CStr& sUrl);
  virtual CStr GetLogoSVG();
  virtual void OnPublicLinkCreate();
};

// A new delegate with every default body; the caller owns it.
CSharingUIDelegate* GetDefaultSharingUIDelegate();

// The client's routine that asks whether to enable folder sharing and sets
// up the local server; false when serving stays off. Null until set.
extern bool (*g_CheckEnableFileServing)();

// 3 to 59 characters of A-Z, a-z, 0-9, "-" and "_" (bytes of the UTF-8
// name). False with the text of the first rule broken in `sErr`; on
// success `sErr` is left alone.
bool TavIsShareNameValid(const TAV::CStringT<char>& sName, TAV::CStringT<char>& sErr);
// Calls the hook for the URL of a local folder (its display form has no
// scheme); its result is not used.
void TavEnableFileServingIfNeeded(const TAV::CStringT<char>& sUrl);
// Another computer of the account: true. This computer (or an empty id):
// the hook's result, true without a hook.
bool TavEnableFileServingIfNeededForDevice(const TAV::CStringT<char>& sDeviceId);

bool TavShareFolderPrivate(const TAV::CStringT<char>& sDeviceId, const TAV::CStringT<char>& sPath,
                           const TAV::CStringT<char>& sEmail, const TAV::CStringT<char>& sShareName,
                           bool bReadOnly, long hParent);

// Creates the link at the mediator; on success tells the delegate, builds
// the link's URL and shows it in the result window (pub-link-dlg.h).
bool TavCreatePublicLink(const TAV::CStringT<char>& sDeviceId, const TAV::CStringT<char>& sPath,
                         EnSharingItemType eType, int nDurationMin, unsigned nDurationTextId,
                         CSharingUIDelegate* pDelegate, long hParent);

// The texts of the flow (id, key, English text), formatted with %1..%4.
TAV::CStringT<char> TavSharingText(int nId);
// The text of a link duration's text id (9030 "10 minutes" .. 9037 "1 week",
// and the client's dialog's 205 "10 minutes" .. 212 "1 week").
TAV::CStringT<char> TavSharingDurationText(unsigned nTextId);
TAV::CStringT<char> TavSharingFormat(TAV::CStringT<char> s,
                                     std::initializer_list<TAV::CStringT<char>> args);
