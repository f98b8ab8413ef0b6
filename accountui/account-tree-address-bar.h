// account-tree-address-bar.h: `CAccountTreeAddressBar`, the bar above an
// account tree pane of the explorer: an edit with the URL of the current
// folder, the icon of the file system behind it, and three buttons for the
// encrypted and compressed folder overlays (0: leave the overlay, 1: enter
// an encrypted folder, 2: enter a compressed-encrypted folder). It reports
// the user's actions through the callbacks its owner sets (any may be
// null).
//
//   CAccountTreeAddressBar bar;
//   bar.m_spOnGo = new CTav1ArgEventHandlerT<CFrame, const CStr&>(this, &CFrame::OnGo);
//   pane->Layout().Add(bar.GetElement())->FlexyWidth();
//   bar.SetUrl("file:///home/ann");
//
// Thread-safety: UI thread only.
#pragma once

#include <memory>

#include "accountui/account-tree-buttons.h"
#include "ui/qt/tav-ui-edit.h"

// The overlay kind of a folder (the values of `QzGetAdapterFSType`).
enum enAdapterTargedFSType : int32_t {
  enAdapterNone = 0,
  enAdapterEncrypted = 1,
  enAdapterZip = 2,
};

class CAccountTreeAddressBar {
 public:
  using GoCallback = ITavDelegate_Ret1T<ITavReference, bool, const TAV::CStringT<char>&>;
  using ButtonCallback = ITavDelegate_Ret0T<ITavReference, bool>;

  CAccountTreeAddressBar();

  CTavUITablePane* GetElement() const { return m_spRoot; }
  // Shows the display form of the URL (all selected) and its icon; the
  // edit is enabled.
  void SetUrl(const TAV::CStringT<char>& sUrl);
  // The edit's text in the official URL form; empty without an edit.
  TAV::CStringT<char> GetUrl();
  // "Please wait...", the clock icon, the edit disabled.
  void SetBusy();
  void SetEnabled(bool bEnabled);
  // The icon of the file system that serves the URL ("fs_remote" when
  // none does).
  void SetFileSysIcon(const TAV::CStringT<char>& sUrl);
  void SetAdapterFolderMode(enAdapterTargedFSType kind);
  void ShowCompressedFolderButton(bool bShow);
  void ShowDecryptButton(bool bShow, bool bSure);

  bool OnBackButton();
  bool OnDecryptButton();
  bool OnCompressedModeButton();
  // Every key: the icon follows the text; Return calls the go callback
  // with the official URL (once: on the press, not on the release) and
  // is handled.
  bool OnUrlEditKeyboard(CTavUIEvent* pEvent);

  // --- Set by the owner
  CRefCountingPtr<GoCallback> m_spOnGo;
  CRefCountingPtr<ButtonCallback> m_spOnBack;
  CRefCountingPtr<ButtonCallback> m_spOnDecrypt;
  CRefCountingPtr<ButtonCallback> m_spOnCompressedMode;

  // --- For tests and the owner
  CAccountTreeButtonGroup* Buttons() const { return m_pButtons.get(); }
  CTavUIEdit* Edit() const { return m_spEdit; }
  const TAV::CStringT<char>& GetFileSysIconName() const { return m_sIconName; }
  const TAV::CStringT<char>& GetDecryptIconName() const { return m_sDecryptIcon; }

 private:
  void SetIcon(const TAV::CStringT<char>& sName);

  CRefCountingPtr<CTavUITablePane> m_spRoot;
  std::unique_ptr<CAccountTreeButtonGroup> m_pButtons;
  CTavUIPicture* m_pDecryptPicture = nullptr;  // in the button group
  CRefCountingPtr<CTavUIPicture> m_spFsIcon;
  CRefCountingPtr<CTavUIEdit> m_spEdit;
  TAV::CStringT<char> m_sIconName;
  TAV::CStringT<char> m_sDecryptIcon;
};
