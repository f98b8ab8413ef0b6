// account-tree-address-bar.cpp: the explorer pane's address bar.
#include "accountui/account-tree-address-bar.h"

#include "accountui/account-tree-utils.h"
#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-tree-mvc.h"
#include "ui/qt/tav-ui-layout-builder.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

// Builds the explorer's address bar and turns its widget events into calls on the delegates its
// owner sets. Text crosses one boundary in both directions: SetUrl converts an official UTF-8 URL
// to display form for the edit, and GetUrl converts it back. The constructor creates every widget
// and starts with all three buttons hidden; the owner then shows them as it learns what the folder
// is. SetBusy and SetUrl form a pair around a folder load, since SetUrl restores the text, the
// enabled state and the icon that SetBusy replaced.
CStrW W(const char* pszId, const char* pszEnglish) {
  return GfUtf8ToUnicode(AccountUiText(pszId, pszEnglish));
}

// The icon name of a backend: its icon resource without the extension
// ("fs_macos.svg" gives "fs_macos").
CStr BackendIconName(QzFileSys* pFs) {
  CStr s = pFs->GetStr(QzFileSys::eFsProps(QzFsProp_Icon));
  const int n = s.ReverseFind('.');
  // With n > 0 a name that starts with its sole dot is kept whole instead of becoming empty.
  if (n > 0) s = s.Left(n);
  return s;
}

}  // namespace

CAccountTreeAddressBar::CAccountTreeAddressBar()
    : m_spRoot(new CTavUITablePane), m_pButtons(new CAccountTreeButtonGroup(20, 12)) {
  // The order of the three AddButton calls fixes the indices 0, 1 and 2 that the rest of the class
  // uses as literals, so a new button belongs after them.
  m_pButtons->AddButton("up", u"", true, false, this, &CAccountTreeAddressBar::OnBackButton,
                        nullptr);
  m_pButtons->SetButtonGroupBorder(0);
  // The group hands back the picture so that ShowDecryptButton can swap its icon later.
  m_pButtons->AddButton("decrypt_unsure",
                        W("Explorer_Decrypt_Folder", "Enter Encrypted Folder").GetRawString(), true,
                        false, this, &CAccountTreeAddressBar::OnDecryptButton, &m_pDecryptPicture);
  m_pButtons->SetButtonGroupBorder(1);
  m_pButtons->AddButton(
      "uncompress",
      W("Explorer_Compressed_Mode", "Enter Compressed-Encrypted Folder").GetRawString(), true,
      false, this, &CAccountTreeAddressBar::OnCompressedModeButton, nullptr);
  m_pButtons->SetButtonGroupBorder(2);
  m_spFsIcon = new CTavUIPicture;
  m_spEdit = new CTavUIEdit;
  m_spEdit->OnKeyboardEvent(this, &CAccountTreeAddressBar::OnUrlEditKeyboard);
  CRefCountingPtr<CTavUITablePane> spInner(new CTavUITablePane);
  spInner->SetProperty(static_cast<int>(EnTavUIStyleId::ColumnGap), CTavUIVariant(4));
  spInner->Layout()
      .Add(m_spFsIcon)
      ->CenterVert()
      ->Padding(4)
      ->Add(m_spEdit)
      ->FlexyWidth()
      ->EndLayout();
  const CStrW sBackground = CStrW(account_tree_palette.status_bar_background) + u"_color";
  m_spRoot->SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor),
                        CTavUIVariant(sBackground));
  m_spRoot->SetProperty(static_cast<int>(EnTavUIStyleId::ColumnGap), CTavUIVariant(4));
  m_spRoot->Layout()
      .Add(m_pButtons->GetElement())
      ->CenterVert()
      ->Add(spInner)
      ->FlexyWidth()
      ->CenterVert()
      ->EndLayout();
  m_pButtons->SetButtonVisible(0, false);
  // An empty URL selects the fallback icon "fs_remote".
  SetFileSysIcon(CStr());
  m_pButtons->SetButtonVisible(2, false);
  m_pButtons->SetButtonVisible(1, false);
}

// Remembers the name as well, because GetFileSysIconName reports it from here and not from the
// picture.
void CAccountTreeAddressBar::SetIcon(const CStr& sName) {
  m_sIconName = sName;
  TavSetIcon(sName, 16, m_spFsIcon);
}

void CAccountTreeAddressBar::SetUrl(const CStr& sUrl) {
  if (m_spEdit) {
    m_spEdit->SetText(GfUtf8ToUnicode(QzConvertOfficalUrlToDisplayA(sUrl)));
    m_spEdit->SetSelection(0, -1, false);
    m_spEdit->SetEnabled(true);
  }
  SetFileSysIcon(sUrl);
}

CStr CAccountTreeAddressBar::GetUrl() {
  if (!m_spEdit) return CStr();
  return QzConvertDisplayUrlToOfficalA(GfUnicodeToUtf8(m_spEdit->GetText()));
}

void CAccountTreeAddressBar::SetBusy() {
  if (!m_spEdit) return;
  m_spEdit->SetText(W("Browse_Hint_Wait", "Please wait..."));
  m_spEdit->SetEnabled(false);
  m_spEdit->SetSelection(0, -1, false);
  SetIcon("clock");
}

void CAccountTreeAddressBar::SetEnabled(bool bEnabled) {
  if (m_spEdit) m_spEdit->SetEnabled(bEnabled);
}

// The fallback name stays in place in three cases: an empty URL, no backend for it, or a backend
// without an icon name.
void CAccountTreeAddressBar::SetFileSysIcon(const CStr& sUrl) {
  CStr sName = "fs_remote";
  if (!sUrl.IsEmpty()) {
    if (QzFileSys* pFs = FileSysLib::GetFsInfoByUrl(sUrl)) {
      const CStr sIcon = BackendIconName(pFs);
      if (!sIcon.IsEmpty()) sName = sIcon;
    }
  }
  SetIcon(sName);
}

// Entering an overlay hides both enter buttons, so a later ShowDecryptButton(true, ...) or
// ShowCompressedFolderButton(true) would bring them back beside the exit button. Leaving hides
// just button 0: the enter buttons and the icon keep their state until the owner updates them.
void CAccountTreeAddressBar::SetAdapterFolderMode(enAdapterTargedFSType kind) {
  if (kind == enAdapterEncrypted || kind == enAdapterZip) {
    m_pButtons->SetButtonVisible(0, true);
    m_pButtons->SetButtonText(
        0, kind == enAdapterEncrypted
               ? W("Explorer_ExitToUndecrypted", "Exit Encrypted Folder")
               : W("Explorer_ExitToUndecompressed", "Exit Compressed-Encrypted Folder"));
    m_pButtons->SetButtonVisible(1, false);
    m_pButtons->SetButtonVisible(2, false);
    SetIcon(kind == enAdapterEncrypted ? "fs_encr" : "fs_zip");
  } else {
    m_pButtons->SetButtonVisible(0, false);
  }
}

void CAccountTreeAddressBar::ShowCompressedFolderButton(bool bShow) {
  m_pButtons->SetButtonVisible(2, bShow);
}

// The icon changes only while showing; hiding keeps the last icon name.
void CAccountTreeAddressBar::ShowDecryptButton(bool bShow, bool bSure) {
  if (bShow) {
    m_sDecryptIcon = bSure ? "decrypt_sure" : "decrypt_unsure";
    if (m_pDecryptPicture != nullptr) TavSetIcon(m_sDecryptIcon, 20, m_pDecryptPicture);
  }
  m_pButtons->SetButtonVisible(1, bShow);
}

bool CAccountTreeAddressBar::OnBackButton() {
  if (m_spOnBack) m_spOnBack->Invoke();
  return true;
}

bool CAccountTreeAddressBar::OnDecryptButton() {
  if (m_spOnDecrypt) m_spOnDecrypt->Invoke();
  return true;
}

bool CAccountTreeAddressBar::OnCompressedModeButton() {
  if (m_spOnCompressedMode) m_spOnCompressedMode->Invoke();
  return true;
}

bool CAccountTreeAddressBar::OnUrlEditKeyboard(CTavUIEvent* pEvent) {
  const CStr sUrl = GetUrl();
  // Runs for presses and releases alike, before the Return check.
  SetFileSysIcon(sUrl);
  if (pEvent != nullptr && IsEnterKeyCode(pEvent->m_nKeyCode)) {
    // Return arrives as a press and a release: one navigation, on the press.
    TAV_SOFTASSERT(m_spOnGo);
    if (m_spOnGo && pEvent->m_bDown) m_spOnGo->Invoke(sUrl);
    // Both halves of Return count as handled, even when no go delegate is set.
    return true;
  }
  return false;
}
