// zm-force-unmount.h: the "Unresponsive Mount Points" window: the mount
// points that stopped answering the kernel's requests, each as
// "<name> (<URL>), no response for <n> seconds" (the seconds as they were
// when it stopped answering), with "Unmount All" (event "OnUnmountAll":
// every listed mount point forced off; the entries go once the mount
// points answer again or disappear) and "Wait" ("OnWait", also the close
// button: hidden for 60 ticks, back then when entries are left).
//
// `CZemoForceUnmountBase` is the model, a markup document (the list
// element "entries"); the mount point refresh adds and removes entries and
// the application's tick calls `UpdateGUI`. `CZmForceUnmountWindow` is the
// window ("zemo-force-unmount").
//
// Thread-safety: the GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "portable/core/tav-string.h"
#include "ui/markup/ttables-html-dialog.h"

class CZemoForceUnmountBase : public CTavUINewHtmlDialog {
 public:
  using CStr = TAV::CStringT<char>;

  struct MountPointEntry {
    CStr m_sName;
    int m_nSeconds = 0;
    CStr m_sText;  // stays empty
  };

  static constexpr int kWaitTicks = 60;

  CZemoForceUnmountBase();
  ~CZemoForceUnmountBase() override;

  bool InitHelper(CStr& sErr);
  static CStr DocumentMarkup();

  void AddOrUpdateMountPoint(const CStr& sUrl, const CStr& sName, int nSeconds);
  bool RemoveMountPoint(const CStr& sUrl);
  void UpdateGUI();
  void DoWait();
  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  virtual void ShowOurWindow() = 0;
  virtual void HideOurWindow() = 0;

  const std::map<std::string, MountPointEntry>& Entries() const { return m_entries; }
  bool Shown() const { return m_bShown; }
  int WaitCountdown() const { return m_nWait; }
  // The forced unmount of "Unmount All" (tests see the URLs; default:
  // `ZemoForcedUnmount`).
  using ForcedUnmountFn = std::function<void(const std::vector<CStr>&)>;
  void SetForcedUnmount(ForcedUnmountFn fn) { m_fnForcedUnmount = std::move(fn); }

 private:
  std::map<std::string, MountPointEntry> m_entries;  // by URL
  bool m_bShown = false;
  int m_nWait = 0;
  bool m_bLoaded = false;
  ForcedUnmountFn m_fnForcedUnmount;
};

class CZmForceUnmountWindow : public CZemoForceUnmountBase {
 public:
  CZmForceUnmountWindow();
  // The window goes before the document.
  ~CZmForceUnmountWindow() override;
  void ShowOurWindow() override;
  void HideOurWindow() override;
};
