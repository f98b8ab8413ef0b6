// zm-options-tabs.h: the tabbed options dialog and the client's program
// options dialog with its tabs.
//
// `CNewOptionsHtmlDialog` turns an array of `COptionsHtmlTab`s into one
// markup dialog: a column of tab selectors ("tab-selector-id-<n>", event
// "_OnSelectTab<n>"), one page per tab ("tab-id-<n>"), a "Help" link
// ("OnClickDetailedHelp") and the buttons "Save" ("OnSave") and "Cancel"
// ("OnCancel"). Loading fills every tab from the settings in array order;
// Save asks each tab's `VerifyInput`, then `SaveOwnValues` and
// `PrepareForClosing` in order and ends with 1; Cancel ends with 2 and
// nothing is saved. Other events go to the tabs in order until one takes
// it.
//
// `CZemoProgramOptionsDialog` holds the client's tabs: General, Mounter,
// Connection, Logs and Server. The tabs edit the in-memory options record of their host
// (`IZemoOptionsHost`, which the application object implements); the
// command that opened the dialog (`ZmRunProgramOptions`) writes the record
// to the profile after a Save.
//
//   IZemoOptionsHost& host = ...;
//   ZmRunProgramOptions(host, 0);
//
// Thread-safety: GUI thread only; the dialog is modal.
#pragma once

#include <cstdint>
#include <functional>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/http/tav-http-proxy.h"
#include "filesys/qz-account-info.h"
#include "programs/zemo/options/zm-gui-log.h"
#include "programs/zemo/zm-client-options.h"
#include "ui/markup/ttables-html-dialog.h"

class CNewOptionsHtmlDialog;
class QWidget;

// One tab of the options dialog.
class COptionsHtmlTab {
 public:
  using CStr = TAV::CStringT<char>;
  explicit COptionsHtmlTab(const CStr& sHelpUrl) : m_sHelpUrl(sHelpUrl) {}
  virtual ~COptionsHtmlTab() = default;
  virtual CStr GetName() = 0;
  virtual CStr GetIconName() = 0;
  virtual CStr GetDarkIconName() { return GetIconName(); }
  virtual CStr GetContent() = 0;
  // Markup constants (`<const name=...>` blocks) of the tab's images.
  virtual CStr GetIcons() = 0;
  virtual void SetParent(CNewOptionsHtmlDialog* pDialog);
  virtual bool CanBeClosed() { return true; }
  virtual void PrepareForClosing() {}
  virtual bool VerifyInput(CStr& /*sReason*/) { return true; }
  virtual void LoadOwnValues() {}
  virtual void SaveOwnValues() {}
  virtual void OnShown() {}
  virtual void EnableControls() {}
  // True when the tab took the event.
  virtual bool HandleHtmlEvent(const CStr& /*sId*/, CTavUIEvent* /*pEvent*/) { return false; }

  const CStr& GetHelpUrl() const { return m_sHelpUrl; }

 protected:
  CTavUIHtmlDocument* m_pDoc = nullptr;  // the dialog's markup document
  CNewOptionsHtmlDialog* m_pDialog = nullptr;
  CStr m_sHelpUrl;
};

using COptionsTabArray = TAV::CTavArray<TAV::CTavAutoPtr<COptionsHtmlTab>>;

class CNewOptionsHtmlDialog : public CTavUINewHtmlDialog {
 public:
  // Takes the tabs (the array's pointers are left empty) and loads the
  // markup; a markup that does not load leaves the tabs unloaded (and
  // shows an error box when windows exist).
  CNewOptionsHtmlDialog(const CStr& sTitle, COptionsTabArray& aTabs, const CStr& sLinks);
  ~CNewOptionsHtmlDialog() override;

  bool IsLoaded() const { return m_bLoaded; }
  int GetTabCount() const { return static_cast<int>(m_aTabs.size()); }
  COptionsHtmlTab* GetTab(int n) { return m_aTabs[static_cast<size_t>(n)]; }
  int GetShownTab() const { return m_nShown; }
  void ShowTab(int n);
  // The markup built from the tabs.
  CStr BuildMarkup();
  // The dialog's window as a message box parent.
  QWidget* ParentWindow() { return GetWindow(); }

  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // Opens the help page (tests set their own; default: the desktop's
  // browser).
  static void SetHelpOpener(std::function<void(const CStr&)> fn);
  // The options dialog that exists now (one at a time: it is modal), or
  // null.
  static CNewOptionsHtmlDialog* GetOpenDialog();

 private:
  std::vector<COptionsHtmlTab*> m_aTabs;  // owned
  CStr m_sTitle, m_sLinks;
  bool m_bLoaded = false;
  int m_nShown = 0;
};

// What the tabs need of the application: the options record they edit and
// the mounter's and server's state.
class IZemoOptionsHost {
 public:
  using CStr = TAV::CStringT<char>;
  virtual ~IZemoOptionsHost() = default;
  // The in-memory options record the tabs edit.
  virtual ZemoClientOptions& Options() = 0;
  // Sharing from this computer is off (the server's "QztpFileLocalOnly").
  virtual bool IsSharingOff() = 0;
  // The mounter started (its kernel channel is usable).
  virtual bool IsMounterInitialized() = 0;
  // Some computer is mounted or mounting.
  virtual bool IsSomethingMounted() = 0;
  // Unmounts every computer (with its progress window).
  virtual void UnmountAll() = 0;
  // The servers are reviewed at the next tick.
  virtual void AccelerateServerReview() = 0;
  // The log cleaner cleans the logs now.
  virtual void AccelerateLogCleanUp() = 0;
  // The cache folder in effect, and a new one (false: refused).
  virtual CStr GetCachePath() = 0;
  virtual bool SetCachePath(const CStr& sPath) = 0;
  // Empties the cache folder, counting what it held first.
  virtual bool CleanCache(uint64_t& nFiles, uint64_t& nBytes, TavTermErr& err, CStr& sErr) = 0;

  // The operations below have a default that the application keeps.
  // The user is an administrator of this computer (root, or in "sudo").
  virtual bool IsUserAdmin();
  // The account the user is signed in with (`g_QzAcct_conn`).
  virtual QzAccountInfo SignedInAccount();
  // Reads the running local server's settings and users into the
  // client's copy, `g_server` (`ZmReadLocalServerSettings`).
  virtual bool RefreshLocalServer(TavTermErr& err, CStr& sErr);
  // The local server set-up wizard: mode 1 opens it at its server set-up
  // page, mode 2 at the served folders. Cancelled by the user: false with
  // kind 13. The default has no wizard to run and fails.
  virtual bool RunServerSetup(int nMode, QWidget* pParent, TavTermErr& err, CStr& sErr);
  // The web proxy set-up (`ZmWebProxySetup`).
  virtual bool RunWebProxySetup(TavTermErr& err, CStr& sErr);
  // Opens the desktop's screen sharing settings.
  virtual bool OpenSharingSettings(TavTermErr& err, CStr& sErr);
  // Opens an address in the default browser.
  virtual void OpenUrl(const CStr& sUrl);
};

// The base of the program options tabs: the GUI log (located at the
// dialog and the tab) and the host.
class CZemoOptionsTab : public COptionsHtmlTab {
 public:
  CZemoOptionsTab(IZemoOptionsHost& host, const char* pszTabName, const char* pszAnchor);
  CZemoGuiLog& GuiLog() { return m_guiLog; }

 protected:
  // Message boxes over the dialog (`ZmMsgBoxSimple` styles and answers).
  int MsgBox(const CStr& sText, unsigned nStyle);
  CZemoGuiLog m_guiLog;
  IZemoOptionsHost& m_app;
};

// The address of the online manual; the tabs' help links are this with
// "#<anchor>".
extern const char* const kZmManualUrl;

class CZemoGeneralOptionsTab : public CZemoOptionsTab {
 public:
  CZemoGeneralOptionsTab(IZemoOptionsHost& host, bool& bNeedRestart);
  CStr GetName() override { return "General"; }
  CStr GetIconName() override { return "tab-icon-general"; }
  CStr GetDarkIconName() override { return "tab-icon-general-dark"; }
  CStr GetContent() override;
  CStr GetIcons() override;
  void LoadOwnValues() override;
  void SaveOwnValues() override;
  void OnShown() override { LoadPreventSleepBox(); }
  bool HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent) override;

  void SetSelectedLanguage(int nIndex);
  int GetSelectedLanguage(CStr& sName);
  bool HasLanguageChanged(const CStr& sName) const;
  void LoadPreventSleepBox();
  void SavePreventSleepBox();
  void EnableStartMinimizedBox();

 private:
  int m_nLoadedLang = 0;
  CStr m_sLoadedLang;
  bool& m_bNeedRestart;
};

class CZemoMounterTab : public CZemoOptionsTab {
 public:
  explicit CZemoMounterTab(IZemoOptionsHost& host);
  CStr GetName() override { return "Mounter"; }
  CStr GetIconName() override { return "tab-icon-mounter"; }
  CStr GetDarkIconName() override { return "tab-icon-mounter-dark"; }
  CStr GetContent() override;
  CStr GetIcons() override;
  void LoadOwnValues() override;
  void SaveOwnValues() override;
  bool HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent) override;

  void BrowseForCachePath();
  void OnViewCache();
  void OnClearCache();
  void OnDisableCache();
  void EnableCacheFields(bool) {}

  // The cache size a field text gives: empty, 0 or less 20480; 1 to 5
  // give 5; larger values stay.
  static uint32_t CacheSizeFromText(const CStr& sText);
  // The folder chooser (tests set their own; default: the toolkit's):
  // false when the user cancelled.
  using FolderChooser = std::function<bool(QWidget* pParent, const CStr& sPrompt,
                                           const CStr& sStart, CStr& sChosen)>;
  static void SetFolderChooser(FolderChooser fn);
  // The size text of a clean-up: "999 byte(s)" below 1000, else K/M/G.
  static CStr CleanedSizeText(uint64_t nBytes);
};

class CZemoLogsTab : public CZemoOptionsTab {
 public:
  explicit CZemoLogsTab(IZemoOptionsHost& host);
  CStr GetName() override { return "Logs"; }
  CStr GetIconName() override { return "tab-icon-log"; }
  CStr GetDarkIconName() override { return "tab-icon-log-dark"; }
  CStr GetContent() override;
  CStr GetIcons() override;
  void LoadOwnValues() override;
  void SaveOwnValues() override;
};

class CZemoConnectionTab : public CZemoOptionsTab {
 public:
  explicit CZemoConnectionTab(IZemoOptionsHost& host);
  CStr GetName() override { return "Connection"; }
  CStr GetIconName() override { return "tab-icon-connection"; }
  CStr GetDarkIconName() override { return "tab-icon-connection-dark"; }
  CStr GetContent() override;
  CStr GetIcons() override;
  void LoadOwnValues() override;
  void SaveOwnValues() override;
  bool HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent) override;

  void SetFieldsFromProxyInfo(const CTavProxyInfo& info);
  void GetProxyInfoFromFields(CTavProxyInfo& info);
  bool IsDataValid(CStr& sErr);
  static bool IsHostnameValid(const CStr& sHost, CStr& sErr);
  static bool IsUserIdValid(const CStr& sUser, CStr& sErr);
  // To the local server's management interface, then every computer is
  // unmounted.
  bool ApplyProxyInfo(const CTavProxyInfo& info, TavTermErr& err, CStr& sErr);
  void EnableOrDisableProxyFields();
  // The "Test" button: the controls' settings in effect for one HTTPS
  // request to the mediator's test address, then the settings before.
  void TestProxy();
  const CTavProxyInfo& ProxyCopy() const { return m_proxy; }

  // The test's HTTPS request (tests set their own; default: a fresh
  // connection through the effective proxy).
  using ProxyTestFn = std::function<bool(const CStr& sHost, int nPort, const CStr& sUri,
                                         TavTermErr& err, CStr& sErr)>;
  static void SetProxyTestRequest(ProxyTestFn fn);

 private:
  int Box(const CStr& sText, unsigned nStyle);
  CTavProxyInfo m_proxy;
  CZemoGuiLog m_connLog;
};

class CZemoServerTab : public CZemoOptionsTab {
 public:
  explicit CZemoServerTab(IZemoOptionsHost& host);
  CStr GetName() override { return "Server"; }
  CStr GetIconName() override { return "tab-icon-server"; }
  CStr GetDarkIconName() override { return "tab-icon-server-dark"; }
  CStr GetContent() override;
  CStr GetIcons() override;
  void LoadOwnValues() override;
  void SaveOwnValues() override {}
  bool HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent) override;

  void UpdateServingStatus();
  void UpdateFileServerRootFolders();
  // The summary of the served folder names (at most 50 characters, else
  // cut with ", ...") and the full list; both "-" without folders.
  static void SummarizeFolders(const TAV::CTavArray<CStr>& aNames, CStr& sSummary, CStr& sFull);

 private:
  // The end of the three set-up buttons: the error (unless cancelled),
  // the status again, and a review of the servers.
  void AfterSetup(bool bOk, TavTermErr err, const CStr& sErr);
  bool m_bServerRead = false;
};

// Reads the running local server's settings and users through its
// management interface ("GetServerSettingsUsers", as the local account
// `g_LocalAcct_conn`) into the client's copy `g_server`. The answer holds
// no password. Failures: "Cannot read the local server's settings: " and
// the reason.
bool ZmReadLocalServerSettings(TavTermErr& err, TAV::CStringT<char>& sErr);

class CZemoProgramOptionsDialog : public CNewOptionsHtmlDialog {
 public:
  explicit CZemoProgramOptionsDialog(COptionsTabArray& aTabs);
  static void FillTabArray(COptionsTabArray& aTabs, IZemoOptionsHost& host, bool& bNeedRestart);
};

// The program-options command: runs the dialog modally over `pParent`;
// after a Save writes the options record ("Cannot save Options: " and the
// reason in an error box on failure) and, when the language changed,
// offers to quit (`fnQuit`). `nParent`: the main window's handle (0:
// none). The dialog's result.
int ZmRunProgramOptions(IZemoOptionsHost& host, long nParent,
                        const std::function<void()>& fnQuit = {});
