// zm-options-mounter.cpp: the Mounter tab: drive letters inside remote
// computers, offline devices, and the cache (disable, folder, size, view,
// clear). On Linux the computers are mounted through the kernel only, so
// the tab has no mount-mode choice, and the cache group is shown and
// filled (the disk cache is in use here).
#include <QFileDialog>

#include <cerrno>
#include <cstdlib>

#include "platform/zm-open-file.h"
#include "programs/zemo/options/zm-options-tabs.h"
#include "programs/zemo/shell/zm-alerts.h"

using CStr = TAV::CStringT<char>;

namespace {

// Holds the one chooser that all Mounter tabs share. The static lives inside the function, so it
// is constructed at first use, whichever caller comes first. It starts empty, and
// BrowseForCachePath takes an empty one to mean the toolkit's own dialog.
CZemoMounterTab::FolderChooser& Chooser() {
  static CZemoMounterTab::FolderChooser fn;
  return fn;
}

// Asked both when the cache setting changes on Save and before the cache is cleared, so the
// wording has to fit either operation.
const char kConfirmUnmountAll[] =
    "You have mounted drives for some devices. This operation requires them to be unmounted. Are "
    "you sure you want to unmount them all?";

const char kMounterIcons[] =
    "<const name='tab-icon-mounter.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' "
    "height='24' viewBox='0 0 24 24'><rect x='3' y='6' width='18' height='12' rx='2' fill='none' "
    "stroke='#686a6a' stroke-width='2'/><circle cx='17' cy='12' r='1.5' fill='#57919a'/></svg>"
    "</const>"
    "<const name='tab-icon-mounter-dark.svg'><svg xmlns='http://www.w3.org/2000/svg' width='24' "
    "height='24' viewBox='0 0 24 24'><rect x='3' y='6' width='18' height='12' rx='2' fill='none' "
    "stroke='#c1c1c1' stroke-width='2'/><circle cx='17' cy='12' r='1.5' fill='#c1c1c1'/></svg>"
    "</const>"
    "<const name='warning.svg'><svg xmlns='http://www.w3.org/2000/svg' width='32' height='32' "
    "viewBox='0 0 32 32'><path d='M16 3 L30 28 L2 28 Z' fill='#E59E1A'/><rect x='15' y='11' "
    "width='2' height='10' fill='white'/><rect x='15' y='23' width='2' height='2' "
    "fill='white'/></svg></const>"
    "<const name='warning_dark.svg'><svg xmlns='http://www.w3.org/2000/svg' width='32' "
    "height='32' viewBox='0 0 32 32'><path d='M16 3 L30 28 L2 28 Z' fill='#FEEAA9'/></svg>"
    "</const>";

}  // namespace

CZemoMounterTab::CZemoMounterTab(IZemoOptionsHost& host)
    : CZemoOptionsTab(host, "Mounter", "program-mounter-tab") {}

// Replaces the chooser for every tab, existing ones included. Passing an empty function brings the
// toolkit's dialog back.
void CZemoMounterTab::SetFolderChooser(FolderChooser fn) { Chooser() = std::move(fn); }

CStr CZemoMounterTab::GetIcons() { return kMounterIcons; }

// The element ids are the keys that LoadOwnValues and SaveOwnValues use, and the onclick names are
// the strings that HandleHtmlEvent compares, so a rename has to be made in both places.
CStr CZemoMounterTab::GetContent() {
  CStr s;
  // The mounter's state is looked at once, while the markup is built; a mounter that starts later
  // does not remove the warning from this markup. The image name must match a constant in
  // kMounterIcons.
  if (!m_app.IsMounterInitialized())
    s += "<div id='no-driver-warning' class='warning' style='background-color: rgb(254,247,221); "
         "color: #634903; padding: 8px'><table><tr><td><img src='const://?name=warning.svg' "
         "width='32' height='32'></td><td><b class='warning_header'>Mounting driver not "
         "installed</b><br><span class='warning_text'>Remote disk mounting is unavailable on this "
         "device.</span></td></tr></table></div>";
  s +=
      "<fieldset><legend>Mount Options</legend><table class='page-group'>"
      "<tr><td><input type='checkbox' id='mount_smb_letters' tooltiptext='Enable mounting network "
      "drives (e.g., Z:, Y:) from the remote computer. This may slow down access if those drives "
      "are slow to respond.'><label for='mount_smb_letters'>Mount a Network Drive Letter inside "
      "the original server</label></td></tr>"
      "<tr><td><input type='checkbox' id='show_offline_devices' tooltiptext='Show devices that the "
      "mediator reports as not connected to the network.'><label for='show_offline_devices'>Show "
      "offline devices</label></td></tr></table></fieldset>"
      "<fieldset id='cache-options-group'><legend>Cache Options</legend><table class='page-group'>"
      "<tr><td colspan='3'><input type='checkbox' id='disable_cache' "
      "onclick='OnClickDisableCache' tooltiptext='Disable ZEMO cache when accessing remote "
      "devices.'>"
      "<label for='disable_cache'>Disable Cache</label></td></tr>"
      "<tr tooltiptext='Select a folder to store cached files. Cached data helps speed up file "
      "access "
      "and video playback by saving parts of remote content locally.'>"
      "<td style='min-width: 110px'>Cache folder</td><td><input id='cache_path' "
      "style='min-width: 260px'></td><td><button id='cache_path_browse' "
      "onclick='OnBrowseCachePath'>Browse</button></td></tr>"
      "<tr tooltiptext='Set the maximum size for the cache. When this limit is reached, older "
      "cached "
      "data will be removed to free up space.'><td>Cache size (MB)</td><td><input "
      "id='cache_size' style='min-width: 80px'></td><td></td></tr>"
      "<tr><td colspan='3'><button id='view_cache' onclick='OnViewCache'>View Cache</button>"
      "<button id='clear_cache' onclick='OnClearCache'>Clear Cache</button></td></tr>"
      "</table></fieldset>";
  return s;
}

void CZemoMounterTab::LoadOwnValues() {
  const ZemoClientOptions& o = m_app.Options();
  m_pDoc->SetCheckBoxCheck("mount_smb_letters", o.m_program.m_bMountSMBletters);
  m_pDoc->SetCheckBoxCheck("show_offline_devices", o.m_shell.m_bShowDeadDevices);
  m_pDoc->SetCheckBoxCheck("disable_cache", o.m_program.m_bDisableCache);
  // Shows the folder in effect as the application reports it, not the path stored in the record.
  // SaveOwnValues compares with the same source, so an untouched field normally counts as
  // unchanged.
  m_pDoc->SetText("cache_path", m_app.GetCachePath());
  CStr sSize;
  sSize.Format("%u", o.m_program.m_nCacheSize);
  m_pDoc->SetText("cache_size", sSize);
}

// Turns free text into a size in MB, and gives a usable number for any input instead of an error.
// Blanks around the number are accepted, but text after it is not: " 300 " gives 300, while "300
// MB" gives the default 20480.
uint32_t CZemoMounterTab::CacheSizeFromText(const CStr& sText) {
  CStr s = sText;
  s.Trim();
  if (s.IsEmpty()) return 20480;
  char* pEnd = nullptr;
  // strtoll sets errno only on failure and does not clear it, so a value left from an earlier call
  // would look like an overflow here.
  errno = 0;
  const long long n = strtoll(s.GetRawString(), &pEnd, 10);
  // Text without digits leaves pEnd at its start, so the check for a trailing character catches it
  // too. On overflow strtoll returns the nearest limit, and the sign of n tells a huge number,
  // which becomes UINT32_MAX, from a hugely negative one, which becomes 20480.
  if (pEnd == nullptr || *pEnd != 0 || errno == ERANGE) {
    // Not a number (or beyond any size): the default, as for an empty field.
    return errno == ERANGE && n > 0 ? UINT32_MAX : 20480;
  }
  // The order matters: 0 and below mean the default, and only then are 1 to 5 raised to 5. So "0"
  // gives 20480 but "3" gives 5.
  if (n <= 0) return 20480;
  if (n <= 5) return 5;
  // A long long can exceed the 32-bit option. Without the limit, 4294967296 would wrap to 0 in the
  // cast.
  return n > static_cast<long long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(n);
}

// Uses decimal units, not powers of 1024: 1536 bytes read "1.5 K" and 2500000 read "2.5 M". The
// unit is chosen before rounding, so 999999 reads "1000.0 K".
CStr CZemoMounterTab::CleanedSizeText(uint64_t nBytes) {
  CStr s;
  if (nBytes < 1000) {
    s.Format("%llu byte(s)", static_cast<unsigned long long>(nBytes));
  } else if (nBytes < 1000ull * 1000) {
    s.Format("%.1f K", static_cast<double>(nBytes) / 1e3);
  } else if (nBytes < 1000ull * 1000 * 1000) {
    s.Format("%.1f M", static_cast<double>(nBytes) / 1e6);
  } else {
    s.Format("%.1f G", static_cast<double>(nBytes) / 1e9);
  }
  return s;
}

void CZemoMounterTab::SaveOwnValues() {
  ZemoClientOptions& o = m_app.Options();
  o.m_program.m_bMountSMBletters = m_pDoc->GetCheckBoxCheck("mount_smb_letters");
  o.m_shell.m_bShowDeadDevices = m_pDoc->GetCheckBoxCheck("show_offline_devices");
  const bool bDisable = m_pDoc->GetCheckBoxCheck("disable_cache");
  // The disable flag is handled before the folder and size because it needs everything unmounted,
  // and because its final value decides whether those two are saved at all.
  if (bDisable != o.m_program.m_bDisableCache) {
    if (m_app.IsSomethingMounted()) {
      // Any answer but 6 keeps the old flag, while the two options above stay saved. On a 6 the
      // computers are unmounted before the flag changes.
      if (ZmMsgBoxSimple(nullptr, kConfirmUnmountAll, 0x44) == 6) {
        g_lf.WriteDateLogA("Unmount All due to change in caching disable setting. \n");
        m_app.UnmountAll();
        m_app.AccelerateServerReview();
        o.m_program.m_bDisableCache = bDisable;
      }
    } else {
      o.m_program.m_bDisableCache = bDisable;
    }
  }
  // Tests the option, not the checkbox. If the user ticked the box but declined the unmounting,
  // the cache is still on and the folder and size below are saved; with the cache off, edits to
  // them are dropped.
  if (o.m_program.m_bDisableCache) return;
  CStr sPath = m_pDoc->GetText("cache_path");
  // Drops trailing slashes, so that "/data/cache/" does not count as a change from "/data/cache".
  // The length check keeps the root folder "/" intact.
  while (sPath.GetLength() > 1 && sPath[sPath.GetLength() - 1] == '/')
    sPath = sPath.Left(sPath.GetLength() - 1);
  if (sPath != m_app.GetCachePath()) {
    // An empty path is refused here without asking the application. After a refusal the record
    // keeps its former path, and the size below is still saved.
    if (sPath.IsEmpty() || !m_app.SetCachePath(sPath)) {
      m_guiLog.WriteError(CStr("cache path refused: ") + sPath, true);
      MsgBox(CStr("Unable to set cache path: folder ") + sPath + " is missing or not writable.",
             0x10);
    } else {
      o.m_program.m_sCachePath = sPath;
    }
  }
  o.m_program.m_nCacheSize = CacheSizeFromText(m_pDoc->GetText("cache_size"));
}

// Returns true only for the four names used in this tab's markup; false lets the dialog offer the
// event to the other tabs.
bool CZemoMounterTab::HandleHtmlEvent(const CStr& sId, CTavUIEvent*) {
  if (sId == CStr("OnBrowseCachePath"))
    BrowseForCachePath();
  else if (sId == CStr("OnViewCache"))
    OnViewCache();
  else if (sId == CStr("OnClearCache"))
    OnClearCache();
  else if (sId == CStr("OnClickDisableCache"))
    OnDisableCache();
  else
    return false;
  return true;
}

void CZemoMounterTab::OnDisableCache() {
  m_guiLog.WriteUserAction("checkbox checked", "Disable Cache");
  (void)m_pDoc->GetCheckBoxCheck("disable_cache");
}

// Only fills the text field. The folder takes effect in SaveOwnValues, so a Cancel of the dialog
// discards the choice.
void CZemoMounterTab::BrowseForCachePath() {
  m_guiLog.WriteUserAction("button pushed", "Browse");
  const CStr sStart = m_pDoc->GetText("cache_path");
  CStr sChosen;
  bool bChosen;
  QWidget* pParent = m_pDialog != nullptr ? m_pDialog->ParentWindow() : nullptr;
  if (Chooser()) {
    bChosen = Chooser()(pParent, "Select cache path", sStart, sChosen);
  } else {
    const QString s = QFileDialog::getExistingDirectory(
        pParent, QStringLiteral("Select cache path"), QString::fromUtf8(sStart.GetRawString()));
    // The toolkit returns an empty string when the user cancels, and the field then keeps its
    // text.
    bChosen = !s.isEmpty();
    if (bChosen) sChosen = s.toUtf8().constData();
  }
  if (bChosen) m_pDoc->SetText("cache_path", sChosen);
}

void CZemoMounterTab::OnViewCache() {
  m_guiLog.WriteUserAction("button pushed", "View Cache");
  TavTermErr err;
  CStr sErr;
  // Opens the folder in effect, not the text in the field, which may be edited but not yet saved.
  const CStr sFolder = m_app.GetCachePath();
  if (!ZmOpenFileInShell(sFolder, "open", err, sErr))
    m_guiLog.WriteFunctionError("OnViewCache", err, sErr);
}

// Acts at once, without waiting for Save: asks if something is mounted, unmounts, empties the
// folder and reports the outcome. Unmounting comes first so that mounted computers are not using
// the cache while its files are deleted.
void CZemoMounterTab::OnClearCache() {
  m_guiLog.WriteUserAction("button pushed", "Clear Cache");
  if (m_app.IsSomethingMounted()) {
    if (MsgBox(kConfirmUnmountAll, 0x44) != 6) return;
  }
  g_lf.WriteDateLogA("Unmount All due to cache cleanup \n");
  m_app.UnmountAll();
  uint64_t nFiles = 0, nBytes = 0;
  TavTermErr err;
  CStr sErr;
  if (!m_app.CleanCache(nFiles, nBytes, err, sErr)) {
    m_guiLog.WriteFunctionError("CleanCache", err, sErr);
    MsgBox(CStr("Cannot clean up cache: ") + sErr, 0x10);
    return;
  }
  // Decided by the file count alone, after the unmounting; the byte count appears only in the
  // message below.
  if (nFiles == 0) {
    MsgBox("The cache folder is empty.", 0x40);
    return;
  }
  CStr s;
  s.Format("Cache cleanup complete. Deleted files: %lu. Freed space: %s",
           static_cast<unsigned long>(nFiles), CleanedSizeText(nBytes).GetRawString());
  MsgBox(s, 0x40);
}
