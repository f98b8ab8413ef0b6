// zm-install-dialogs.cpp: the first-run window (zm-install-dialogs.h).
#include "programs/zemo/first-run/zm-install-dialogs.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/zm-localize.h"
#include "platform/zm-open-file.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-service.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "programs/zemo/shell/zm-install.h"
#include "ui/qt/tav-ui-table-pane.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

constexpr const char* kVersion = "2.6.4.4";
constexpr const char* kLicenceUrl = "https://zemo.net/terms";
constexpr const char* kPrivacyUrl = "https://zemo.net/privacy";

struct CText {
  int nId;
  const char16_t* pszText;
};
const CText kTexts[] = {
    {315, u"Installing ZEMO"},
    {317, u"Welcome to ZEMO"},
    {318, u"See your remote computer drives as local"},
    {319, u"Share folders instantly with friends"},
    {320, u"By continuing, I agree to ZEMO's "},
    {321, u"Terms of Service"},
    {322, u" and "},
    {323, u"Privacy Policy"},
    {324, u"Next"},
    {325, u"Back"},
    {326, u"Cancel"},
    {328, u"Install"},
    {332, u"Copying program files"},
    {333, u"Installing ZEMO helper tool"},
    {341, u"Installation Complete"},
    {342, u"Click launch button to start ZEMO"},
    {344, u"Launch"},
    {359, u"Updating user profile"},
    {362, u"Uninstall"},
    {363, u"Uninstalling ZEMO"},
    {364, u"Uninstalling ZEMO server"},
    {366, u"Uninstalling program files"},
    {367, u"Uninstalling user profile"},
    {368, u"Uninstallation complete"},
    {369, u"Finish"},
};

CStrW WindowTitle() { return ZmInstallText(315) + u" " + GfUtf8ToUnicode(kVersion); }

}  // namespace

CStrW ZmInstallText(int nTextId) {
  CStrW s;
  if (auto pfn = CTavUIElementBase::GetTextIDTranslator()) {
    if (pfn(static_cast<unsigned>(nTextId), s) && !s.IsEmpty()) return s;
  }
  for (const CText& t : kTexts) {
    if (t.nId == nTextId) return t.pszText;
  }
  return CStrW();
}

// -- steps ------------------------------------------------------------------

bool ZmFirstRunSteps::Helper(const std::vector<std::string>& words, TavTermErr& err, CStr& sErr) {
  std::vector<std::string> args = geteuid() == 0 ? std::vector<std::string>{} : m_launcher;
  args.push_back(m_sHelper);
  args.insert(args.end(), words.begin(), words.end());
  std::string sOut;
  int nStatus = 0;
  do_command(args, "", sOut, &nStatus);
  const size_t n = sOut.find('\n');
  if (sOut.rfind("childpid = ", 0) != 0 || n == std::string::npos) {
    err = TavTErr_Failure;
    sErr = WIFEXITED(nStatus) && (WEXITSTATUS(nStatus) == 126 || WEXITSTATUS(nStatus) == 127)
               ? "Cannot get authorization rights"
               : "wrong child pid format";
    return false;
  }
  return ZmInstallAnswerOk(sOut.substr(n + 1), nStatus, err, sErr);
}

bool ZmFirstRunSteps::CreateLocalServerAccount(TavTermErr& err, CStr& sErr) {
  ZmInstall inst;
  return inst.CreateLocalServerAccount(err, sErr);
}

bool ZmFirstRunSteps::WaitServerStart(TavTermErr& err, CStr& sErr) {
  bool bInstalled = false, bRunning = false;
  if (!TavServiceIsRunning(kZmServerServiceName, bInstalled, bRunning, err, sErr)) return false;
  if (bRunning) return true;
  err = TavTErr_Failure;
  sErr = "the server did not start";
  return false;
}

std::string ZmFirstRunSteps::Home() const {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

void ZmFirstRunSteps::ShareFirstRun() {
  const std::string sProgram = !m_sShareProgram.empty()
                                   ? m_sShareProgram
                                   : std::string(ZmCompanionProgramPath("zemo-share").GetRawString());
  char* argv[] = {const_cast<char*>(sProgram.c_str()), const_cast<char*>("--first-run"), nullptr};
  pid_t pid = 0;
  const int nErr = posix_spawn(&pid, sProgram.c_str(), nullptr, nullptr, argv, environ);
  if (nErr != 0) {
    g_lf.WriteDateLogFmtA("Cannot start \"%s --first-run\": %s\n", sProgram.c_str(),
                          strerror(nErr));
    return;
  }
  // Not waited for; its end is reaped on a thread of its own.
  std::thread([pid] {
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// -- sheets -----------------------------------------------------------------

bool ZmWizardSheet::GetButtonText(int nButtonId, int& nTextId, CStrW& sText) {
  const int n = nButtonId == kButtonBack     ? 325
                : nButtonId == kButtonNext   ? 324
                : nButtonId == kButtonCancel ? 326
                                             : 0;
  if (n == 0) return false;
  nTextId = 0;
  sText = ZmInstallText(n);
  return true;
}

CTavUIButton* ZmWizardSheet::DoCreateButton(int nTextId, const CStrW& sText, bool bDefault) {
  CTavUIButton* p = CTavWizardSheet::DoCreateButton(nTextId, sText, bDefault);
  p->Class("Install button");
  return p;
}

ITavUIElement* ZmWizardSheet::CreateHeader() {
  return (new CTavUITablePane())->Class("Wizard Header");
}

namespace {

// The title block that starts every sheet's body; the title is kept.
CTavUITablePane* TitleBlock(int nTitle, CTavUIStatic*& pTitle) {
  auto* pPane = new CTavUITablePane();
  pPane->Class("Wizard Welcome Title Pane");
  pTitle = new CTavUIStatic(ZmInstallText(nTitle).GetRawString());
  pTitle->FontWeightBold()->FontSize(20);
  pPane->Layout().AddRow(pTitle)->FlexyWidth();
  pPane->Layout().EndLayout();
  return pPane;
}

}  // namespace

ITavUIElement* ZmInstallFixedDlg::CLanguageSheet::CreateBody() {
  auto* pBody = new CTavUITablePane();
  pBody->Class("Wizard Body");
  CTavUIStatic* pTitle = nullptr;
  auto& l = pBody->Layout();
  l.AddRow(TitleBlock(317, pTitle))->FlexyWidth()->Padding(30, 30, 30, 0);
  m_pHeaderTitle = pTitle;
  l.AddRow(new CTavUIStatic(ZmInstallText(318).GetRawString()))->FlexyWidth()->Padding(30, 24, 30, 0);
  l.AddRow(new CTavUIStatic(ZmInstallText(319).GetRawString()))->FlexyWidth()->Padding(30, 0, 30, 24);
  m_pLanguages = new CTavUIComboBox();
  // The first entry stands for English.
  int nSelect = 0;
  for (size_t i = 0; i < g_aLanguages.GetCount(); i++) {
    m_pLanguages->AddItem(GfUtf8ToUnicode(g_aLanguages[i].sDisplayName));
    if (g_aLanguages[i].sFileName == m_pDlg->Language()) nSelect = static_cast<int>(i);
  }
  if (m_pLanguages->GetItemCount() == 0) m_pLanguages->AddItem(u"English");
  m_pLanguages->SelectItem(nSelect);
  m_pLanguages->ID(300)->OnChange(this, &CLanguageSheet::OnLanguage);
  l.AddRow(m_pLanguages)->FlexyWidth()->Padding(30, 0, 30, 0);
  l.AddRow(new CTavUIStatic(ZmInstallText(320).GetRawString()))->FlexyWidth()->Padding(30, 16, 30, 0);
  auto* pLegal = new CTavUITablePane();
  pLegal->Layout()
      .Add((new CTavUIButton(ZmInstallText(321).GetRawString()))
               ->Class("Wizard Link")
               ->ID(301)
               ->OnClick(this, &CLanguageSheet::OnLicence))
      ->Add(new CTavUIStatic(ZmInstallText(322).GetRawString()))
      ->Add((new CTavUIButton(ZmInstallText(323).GetRawString()))
                ->Class("Wizard Link")
                ->ID(302)
                ->OnClick(this, &CLanguageSheet::OnPrivacy))
      ->EndLayout();
  l.AddRow(pLegal)->FlexyWidth()->Padding(30, 0, 30, 0);
  l.EndLayout();
  return pBody;
}

ITavUIElement* ZmInstallFixedDlg::CLanguageSheet::CreateFooter() {
  auto* pFooter = new CTavUITablePane();
  pFooter->Class("Wizatd Footer");
  m_pUninstall = (new CTavUIButton(ZmInstallText(362).GetRawString()))
                     ->Class("Install button")
                     ->ID(303)
                     ->OnClick(this, &CLanguageSheet::OnUninstall);
  pFooter->Layout()
      .Add(m_pUninstall)
      ->Padding(30, 0, 0, 30)
      ->AddFlexySpace()
      ->Add(CreateButtonNext(true))
      ->Padding(0, 0, 30, 30)
      ->EndLayout();
  return pFooter;
}

void ZmInstallFixedDlg::CLanguageSheet::DoNext() { m_pDlg->RunInstallSequence(); }

bool ZmInstallFixedDlg::CLanguageSheet::GetButtonText(int nButtonId, int& nTextId, CStrW& sText) {
  if (nButtonId != kButtonNext) return false;
  nTextId = 0;
  sText = ZmInstallText(328);
  return true;
}

bool ZmInstallFixedDlg::CLanguageSheet::OnUninstall() {
  m_pDlg->RunUninstallSequence();
  return true;
}

bool ZmInstallFixedDlg::CLanguageSheet::OnLicence() {
  TavTermErr err;
  CStr sErr;
  ZmOpenUrl(kLicenceUrl, err, sErr);
  return true;
}

bool ZmInstallFixedDlg::CLanguageSheet::OnPrivacy() {
  TavTermErr err;
  CStr sErr;
  ZmOpenUrl(kPrivacyUrl, err, sErr);
  return true;
}

bool ZmInstallFixedDlg::CLanguageSheet::OnLanguage() {
  const int n = m_pLanguages->GetSelectedItem();
  CStr sFile = "en-english.gfs";
  if (n >= 1 && static_cast<size_t>(n) < g_aLanguages.GetCount()) {
    sFile = g_aLanguages[static_cast<size_t>(n)].sFileName;
  }
  if (sFile == m_pDlg->m_sLanguage) return true;
  m_pDlg->m_sLanguage = sFile;
  TavTermErr err;
  CStr sErr;
  if (!QzInitLocalization(sFile, m_pDlg->m_sResource, true, false, err, sErr)) {
    g_lf.WriteDateLogFmtA("Cannot load language %s: %s\n", sFile.GetRawString(),
                          sErr.GetRawString());
  }
  m_pDlg->SetWindowTitle(WindowTitle().GetRawString());
  return true;
}

ITavUIElement* ZmInstallFixedDlg::CProgressSheet::CreateBody() {
  auto* pBody = new CTavUITablePane();
  pBody->Class("Wizard Body");
  auto& l = pBody->Layout();
  l.AddRow(TitleBlock(315, m_pTitle))->FlexyWidth()->Padding(30, 30, 30, 0);
  m_pHeaderTitle = m_pTitle;
  m_pLine1 = new CTavUIStatic(u"");
  m_pLine2 = new CTavUIStatic(u"");
  m_pStatus = new CTavUIStatic(ZmInstallText(332).GetRawString());
  m_pStatus->ID(310);
  m_pBar = new CTavUIProgressBar();
  m_pBar->SetRange(9)->SetStepSize(1)->SetStep(1);
  m_pBar->ID(311)->MinWidth(400)->MinHeight(20);
  l.AddRow(m_pLine1)->FlexyWidth()->Padding(30, 8, 30, 0);
  l.AddRow(m_pLine2)->FlexyWidth()->Padding(30, 0, 30, 0);
  l.AddRow(m_pStatus)->FlexyWidth()->Padding(30, 24, 30, 8);
  l.AddRow(m_pBar)->Padding(30, 0, 30, 0);
  l.EndLayout();
  return pBody;
}

ITavUIElement* ZmInstallFixedDlg::CProgressSheet::CreateFooter() {
  auto* pFooter = new CTavUITablePane();
  pFooter->Class("Wizatd Footer");
  CTavUIButton* pNext = CreateButtonNext(true);
  pFooter->Layout().AddFlexySpace()->Add(pNext)->Padding(0, 0, 30, 30)->EndLayout();
  pNext->SetVisible(false);
  return pFooter;
}

bool ZmInstallFixedDlg::CProgressSheet::GetButtonText(int nButtonId, int& nTextId, CStrW& sText) {
  if (nButtonId != kButtonNext) return false;
  nTextId = 0;
  sText = ZmInstallText(328);
  return true;
}

ITavUIElement* ZmInstallFixedDlg::CCompleteSheet::CreateBody() {
  auto* pBody = new CTavUITablePane();
  pBody->Class("Wizard Body");
  auto& l = pBody->Layout();
  l.AddRow(TitleBlock(341, m_pTitle))->FlexyWidth()->Padding(30, 30, 30, 0);
  m_pHeaderTitle = m_pTitle;
  m_pText = new CTavUIStatic(ZmInstallText(342).GetRawString());
  m_pText->ID(320);
  l.AddRow(m_pText)->FlexyWidth()->Padding(30, 24, 30, 0);
  l.AddFlexySpace();
  l.EndLayout();
  return pBody;
}

ITavUIElement* ZmInstallFixedDlg::CCompleteSheet::CreateFooter() {
  auto* pFooter = new CTavUITablePane();
  pFooter->Class("Wizatd Footer");
  pFooter->Layout().AddFlexySpace()->Add(CreateButtonNext(true))->Padding(0, 0, 30, 30)->EndLayout();
  return pFooter;
}

void ZmInstallFixedDlg::CCompleteSheet::DoNext() {
  m_pDlg->EndDialog(m_pDlg->IsUninstall() ? 7 : 6);
}

bool ZmInstallFixedDlg::CCompleteSheet::GetButtonText(int nButtonId, int& nTextId, CStrW& sText) {
  if (nButtonId != kButtonNext) return false;
  nTextId = 0;
  sText = ZmInstallText(m_pDlg->IsUninstall() ? 369 : 344);
  return true;
}

// -- dialogs ----------------------------------------------------------------

ZmInstallBaseDlg::ZmInstallBaseDlg(const CStrW& sTitle, const CStr& sSecond, const CStr& sLanguage)
    : ZmWizardDlg(sTitle, 500, 450), m_sLanguage(sLanguage), m_sResource(sSecond) {}

void ZmInstallBaseDlg::Cancel() { EndDialog(2); }

ZmInstallFixedDlg::ZmInstallFixedDlg(const CStr& sSecond, const CStr& sLanguage,
                                     ZmFirstRunSteps& steps)
    : ZmInstallBaseDlg(ZmInstallText(315), sSecond, sLanguage),
      m_language(this),
      m_progress(this),
      m_complete(this),
      m_steps(steps) {
  SetWindowTitle(WindowTitle().GetRawString());
  SwitchToNextSheet(&m_language);
}

void ZmInstallFixedDlg::Status(int nTextId, int nBar) {
  if (nTextId != 0) m_progress.m_pStatus->SetText(ZmInstallText(nTextId).GetRawString());
  if (nBar != 0) m_progress.m_pBar->SetStep(nBar);
}

struct ZmInstallFixedDlg::Step {
  const char* pszName;  // the log's name of the step
  int nStatus;          // text shown before it (0: none)
  int nBar;             // progress before it (0: none)
  int nKind;            // 0 helper command, 1 local account, 2 wait for the server
  const char* pszWord;  // the helper's command word
  bool bHome;           // the command takes the user's home
};

bool ZmInstallFixedDlg::RunSteps(const Step* pSteps, size_t nSteps) {
  for (size_t i = 0; i < nSteps; i++) {
    const Step& s = pSteps[i];
    Status(s.nStatus, s.nBar);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    bool bOk = false;
    if (s.nKind == 1) {
      bOk = m_steps.CreateLocalServerAccount(err, sErr);
    } else if (s.nKind == 2) {
      bOk = m_steps.WaitServerStart(err, sErr);
    } else {
      std::vector<std::string> words = {s.pszWord};
      if (s.bHome) words.push_back(m_steps.Home());
      if (strcmp(s.pszWord, "--update-profile") == 0) m_steps.ShareFirstRun();
      bOk = m_steps.Helper(words, err, sErr);
    }
    const std::string sLine =
        bOk ? std::string(s.pszName) + " OK\n"
            : std::string(s.pszName) + ", error " + sErr.GetRawString() + "\n";
    m_sStepLog += sLine;
    g_lf.WriteDateLogA(sLine.c_str());
    if (!bOk) {
      m_progress.m_pLine1->SetText(GfUtf8ToUnicode(sErr).GetRawString());
      EndDialog(7);
      return false;
    }
  }
  return true;
}

bool ZmInstallFixedDlg::RunInstallSequence() {
  m_progress.m_pLine1->SetText(u"");
  m_progress.m_pLine2->SetText(u"");
  Status(332, 1);
  SwitchToNextSheet(&m_progress);
  static const Step kSteps[] = {
      {"Install Zemo mark", 0, 0, 0, "--start-install", false},
      {"Install Zemo server", 333, 2, 0, "--install-server", false},
      {"Install Local server account", 0, 0, 1, nullptr, false},
      {"Start server", 0, 0, 0, "--start-server", false},
      {"Wait server start", 0, 0, 2, nullptr, false},
      {"Install Zemo update profile", 359, 4, 0, "--update-profile", true},
      {"Install Zemo complete", 0, 8, 0, "--complete-install", false},
  };
  if (!RunSteps(kSteps, std::size(kSteps))) return false;
  SwitchToNextSheet(&m_complete);
  return true;
}

bool ZmInstallFixedDlg::RunUninstallSequence() {
  m_bUninstall = true;
  SwitchToNextSheet(&m_progress);
  m_progress.m_pLine1->SetText(u"");
  m_progress.m_pLine2->SetText(u"");
  m_progress.m_pTitle->SetText(ZmInstallText(363).GetRawString());
  Status(364, 1);
  static const Step kSteps[] = {
      {"Uninstall Zemo mark", 0, 0, 0, "--start-install", false},
      {"Uninstall Zemo server", 364, 2, 0, "--remove-server", false},
      {"Uninstall User profile", 367, 3, 0, "--remove-profile", true},
      {"Uninstall Zemo files", 366, 4, 0, "--remove-files", false},
  };
  if (!RunSteps(kSteps, std::size(kSteps))) return false;
  m_complete.m_pTitle->SetText(ZmInstallText(363).GetRawString());
  m_complete.m_pText->SetText(ZmInstallText(368).GetRawString());
  SwitchToNextSheet(&m_complete);
  return true;
}

// -- the client's hook ------------------------------------------------------

bool ZmFirstRunNeeded(const std::string& sProfile) {
  char buf[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0 || std::string(buf, static_cast<size_t>(n)) != "/usr/bin/zemo") return false;
  return access((sProfile + "/first-run.done").c_str(), F_OK) != 0;
}

int ZmRunFirstRun(const std::string& sProfile, ZmFirstRunSteps& steps) {
  CStr sLanguage;
  TavTermErr err;
  CStr sErr;
  QzGetGuiLanguage(sLanguage, err, sErr);
  ZmInstallFixedDlg dlg("", sLanguage, steps);
  const int nResult = dlg.DoModal();
  if (nResult == 6) {
    std::ofstream(sProfile + "/first-run.done") << kVersion << "\n";
    if (dlg.Language() != sLanguage) QzSetGuiLanguage(dlg.Language(), err, sErr);
  }
  return nResult;
}
