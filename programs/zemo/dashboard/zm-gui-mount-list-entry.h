// zm-gui-mount-list-entry.h: `ZmGuiMountListEntry`, the display record of
// one row of a dashboard list of computers, storage or shared folders: a
// copy of what the lists show about a mounted server or its mount point,
// taken when a tab rebuilds its list, so that the list is drawn and
// compared without touching the live objects.
//
// Thread-safety: a plain value. `SetServerData`/`SetMountData` REQUIRE the
// caller to hold the server's (and the mount point's) lock.
#pragma once

#include <cstdint>

#include "mounter/zm-mount-point-state.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class ZemoMountedServer;
class ZemoMountPoint;

struct ZmGuiMountListEntry {
  using CStr = TAV::CStringT<char>;

  ZmGuiMountListEntry() { Init(); }
  // Everything empty; status Online, no error, the ports 0.
  void Init();
  // From a mounted server: name (up to the first "."), URL, Online when the
  // server is, the error of its last mount point, the sharing user, the
  // ports with whether a live tunnel serves each, the comment; the rename
  // and removal only for a folder shared with the user (kind 2).
  void SetServerData(const ZemoMountedServer& server);
  // From one mount point (after `SetServerData`): name, status and letter.
  void SetMountData(ZemoMountPoint& mp);
  // The sharing user's e-mail, else the user id.
  CStr GetFromUser() const {
    return m_sSharingUserEmail.IsEmpty() ? m_sSharingUserId : m_sSharingUserEmail;
  }
  bool IsBeingRenamed() const { return !m_sNewName.IsEmpty(); }
  bool IsBeingRemoved() const { return m_bBeingRemoved; }

  // The part of a server name before its first "." (the whole name without one).
  static CStr ShortName(const CStr& sName);

  CStr m_sName;
  CStr m_sUrl;
  CStr m_sNewName;
  CStr m_sPreviousName;  // a renamed shared folder's name before the rename
  bool m_bBeingRemoved;
  int32_t m_status;  // ZemoMountPointStatus
  int64_t m_tLastSeen;
  TavTermErr m_err;
  CStr m_sErr;
  char m_cDriveLetter;
  bool m_bThisComputer;
  CStr m_sSharingUserId;
  CStr m_sSharingUserEmail;
  bool m_bReadOnly;
  bool m_bSiblingProduct;
  int32_t m_nRdpPort;
  bool m_bRdpConnected;
  int32_t m_nVncPort;
  bool m_bVncConnected;
  int32_t m_nWebPort;
  bool m_bWebConnected;
  CStr m_sComment;
};

// The status part of an entry for one URL (letter case ignored): Offline
// and not this computer, then the server's last-seen time and the mount
// point's status, error and this-computer flag. False when neither a mount
// point nor a server was found.
bool ZmGetServerGuiInfo(const TAV::CStringT<char>& sUrl, ZmGuiMountListEntry& entry);
