// zm-server-options.cpp: reading the daemon's options and the one-shot
// administration options (users, prepared settings, certificates).
#include "programs/zemo-server/zm-server-options.h"

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "filesys/qz-fs-protect.h"
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "platform/zm-computer-ids.h"
#include "portable/sys/tav-console.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-trace.h"
#include "programs/zemo-server/zm-server-certs.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

bool StartsNoCase(const CStr& s, const char* pszPrefix, CStr& sRest) {
  CStr sPrefix(pszPrefix);
  if (s.GetLength() < sPrefix.GetLength()) return false;
  if (s.Left(sPrefix.GetLength()).CompareNoCase(pszPrefix) != 0) return false;
  sRest = s.Mid(sPrefix.GetLength());
  return true;
}

bool Starts(const CStr& s, const char* pszPrefix, CStr& sRest) {
  CStr sPrefix(pszPrefix);
  if (s.GetLength() < sPrefix.GetLength() || s.Left(sPrefix.GetLength()) != sPrefix) return false;
  sRest = s.Mid(sPrefix.GetLength());
  return true;
}

// One line of standard input, without echo on a terminal.
CStr ReadSecretLine(const char* pszPrompt) {
  bool bTty = isatty(STDIN_FILENO) != 0;
  struct termios saved, quiet;
  if (bTty) {
    fprintf(stderr, "%s", pszPrompt);
    fflush(stderr);
    tcgetattr(STDIN_FILENO, &saved);
    quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string s;
  int ch;
  while ((ch = fgetc(stdin)) != EOF && ch != '\n') s += static_cast<char>(ch);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  if (bTty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    fprintf(stderr, "\n");
  }
  return CStr(s.c_str(), static_cast<int>(s.size()));
}

// The parts of a "/set-user=" value after "nomed:".
struct CUserValue {
  CStr sUser, sPwd, sOtp, sSysUser, sSysPwd;
};

bool SplitUserValue(const CStr& sValue, CUserValue& v, TavTermErr& err, CStr& sErr) {
  int nColon = sValue.Find(':');
  if (nColon < 0) {
    err = TavTErr_Failure;
    sErr = CStr("no userid in argument: ") + sValue;
    return false;
  }
  v.sUser = sValue.Left(nColon);
  CStr sRest = sValue.Mid(nColon + 1);
  int nColon2 = sRest.Find(':');
  v.sPwd = nColon2 < 0 ? sRest : sRest.Left(nColon2);
  if (nColon2 >= 0) {
    CStr sSys = sRest.Mid(nColon2 + 1);
    int nColon3 = sSys.Find(':');
    v.sSysUser = nColon3 < 0 ? sSys : sSys.Left(nColon3);
    if (nColon3 >= 0) v.sSysPwd = sSys.Mid(nColon3 + 1);
  }
  int nSlash = v.sPwd.Find('/');
  if (nSlash >= 0) {
    v.sOtp = v.sPwd.Mid(nSlash + 1);
    v.sPwd = v.sPwd.Left(nSlash);
  }
  if (v.sPwd == "-") v.sPwd = ReadSecretLine("Password: ");
  if (v.sSysPwd == "-") v.sSysPwd = ReadSecretLine("System password: ");
  return true;
}

// A system user serves the account only when this computer has it: the
// daemon then runs the account's file operations as that user.
bool CheckSystemUser(const CStr& sSysUser, TavTermErr& err, CStr& sErr) {
  passwd pw{};
  passwd* pFound = nullptr;
  std::vector<char> buf(16384);
  if (getpwnam_r(sSysUser.GetRawString(), &pw, buf.data(), buf.size(), &pFound) == 0 &&
      pFound != nullptr)
    return true;
  err = TavTErr_Failure;
  sErr = "no system user " + sSysUser + " on this computer";
  return false;
}

// Fetches the account from the mediator (user id, e-mail).
bool FetchAccount(const CUserValue& v, QzAccountInfo& acct, TavTermErr& err, CStr& sErr) {
  acct.SetPwd(v.sPwd);
  acct.CompId = QzGetCompNameA();
  QztpProduct product;
  QzSetupDefaultProduct(product);
  CStr sDetails, sPrompt;
  return TavQzAccountGetOTP(product, acct, v.sOtp, true, sDetails, sPrompt, err, sErr);
}

// Whether the system-folder guard lets a protected user change `sFolder`.
bool OutsideSystemFolders(const CStr& sFolder) {
  UnixFileSys fs;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = "file:///";
  TavTermErr err;
  CStr sErr;
  if (!fs.ConnectFS(coords, nullptr, err, sErr)) return true;  // the guard cannot tell either
  return DoesNotDamageSystem(sFolder, true, &fs, err, sErr);
}

bool SaveNewUser(QzServAccount& sa, bool bNoMed, TavTermErr& err, CStr& sErr) {
  if (!g_server.AddUser(sa, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  if (!g_server.SaveUserAccounts(true, "SetServerUser", err, sErr)) return false;
  {
    QzCritSecLock hold(g_server.Lock(), "SetServerUser");
    g_server.Settings.SetServerMode(!bNoMed, bNoMed, true);
  }
  return g_server.SaveSettings("SetServerUser", err, sErr);
}

void LoadForCommand() {
  TavTermErr err;
  CStr sErr;
  if (!g_server.LoadSettingsAndUsers("zemo-server", err, sErr))
    g_lf.WriteDateLogFmtA("Commands: cannot load server settings: err=%s\n", sErr.GetRawString());
}

ZmOptResult Finish(ZmStartOptions& opt, int nCode) {
  opt.nExitCode = nCode;
  return ZmOptResult::kExit;
}

ZmOptResult DoSetUser(bool bAdmin, const CStr& sValue, ZmStartOptions& opt) {
  if (bAdmin) TavGetOsComputerIds();
  LoadForCommand();
  ZmStrMap extra;
  const char* pszHome = getenv("ZEMO_USER_HOME");
  if (pszHome && *pszHome) extra.SetAt("HomeFolder", pszHome);
  TavTermErr err;
  CStr sErr;
  if (!ZmSetServerUser(bAdmin, sValue, &extra, err, sErr)) {
    TavConsolePrintA(bAdmin ? "Cannot set admin: %s\n" : "Cannot set user: %s\n",
                     sErr.GetRawString());
    return Finish(opt, 1);
  }
  CStr sUser = sValue;
  CStr sRest;
  if (StartsNoCase(sUser, "nomed:", sRest)) sUser = sRest;
  if (sUser.Find(':') >= 0) sUser = sUser.Left(sUser.Find(':'));
  TavConsolePrintA(bAdmin ? "Updated Admin %s\n" : "Updated User %s\n", sUser.GetRawString());
  return Finish(opt, 0);
}

ZmOptResult DoDelUser(const CStr& sValue, ZmStartOptions& opt) {
  TavTermErr err;
  CStr sErr;
  if (!g_server.LoadUserAccounts(err, sErr) || !g_server.DeleteUser(sValue, sErr) ||
      !g_server.SaveUserAccounts(true, "/del-user", err, sErr)) {
    QzServerAppendToLogFmt(0, "/del-user=%s: %s", sValue.GetRawString(), sErr.GetRawString());
    return ZmOptResult::kStartServers;
  }
  TavConsolePrintA("Deleted User %s\n", sValue.GetRawString());
  return Finish(opt, 0);
}

ZmOptResult DoNasSettings(const CStr& sMode, ZmStartOptions& opt) {
  TavTermErr err;
  CStr sErr;
  {
    QzCritSecLock hold(g_server.Lock(), "/make-nas-install-settings");
    QzServSettings& s = g_server.Settings;
    s.Init();
    s.m_bQztpFileServer = false;
    s.m_bDirectOnlyServer = false;
    s.m_bUserForwarder = false;
    s.m_bGlobalDiscovery = false;
    s.m_bQztpMapExtPortViaUpnp = false;
    s.m_bWebUiServer = true;
    s.m_bWebUiLocalOnly = false;
    s.m_nWebUiPort = 21000;
    s.m_sWebUiSetupMode = sMode;
    s.m_bDavServer = false;
    s.m_sSSLAllowedCiphers = "ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES128-SHA:AES128-SHA";
  }
  if (!g_server.SaveSettings("/make-nas-install-settings", err, sErr)) {
    TavConsolePrintA("FAILED to write settings: err=%s\n", sErr.GetRawString());
    return Finish(opt, 1);
  }
  return Finish(opt, 0);
}

ZmOptResult DoOneOption(const CStr& sArg, ZmStartOptions& opt) {
  CStr v;
  if (sArg == "/help" || sArg == "--help" || sArg == "/?" || sArg == "-help") {
    TavConsolePrintA("%s\n", ZmHelpText().GetRawString());
    return Finish(opt, 0);
  }
  if (sArg == "/v" || sArg == "-v" || sArg == "/ver" || sArg == "-ver") {
    CStr s;
    s.Format("%s Server ver %d.%d.%d.%d", "Zemo", kZmVerMajor, kZmVerMinor, kZmVerPatch,
             kZmVerBuild);
    TavConsolePrintA("%s\n", s.GetRawString());
    return Finish(opt, 0);
  }
  if (sArg == "/trace") {
    g_bTavTraceToStdOut = true;
    return ZmOptResult::kGoOn;
  }
  if (StartsNoCase(sArg, "/service=", v)) {
    int nColon = v.Find(':');
    if (nColon < 0) {
      QzServerAppendToLogFmt(0, "No Uid:Gid in /service=: %s", v.GetRawString());
      return Finish(opt, 6);
    }
    opt.sSysUid = v.Left(nColon);
    opt.sSysGid = v.Mid(nColon + 1);
    opt.bService = true;
    return ZmOptResult::kGoOn;
  }
  if (sArg == "/service") return (opt.bService = true), ZmOptResult::kGoOn;
  if (sArg == "/console") return ZmOptResult::kGoOn;
  if (sArg == "/webui-nas") return (opt.bWebUiNas = true), ZmOptResult::kGoOn;
  if (Starts(sArg, "/resources=", v)) {
    opt.sResources = v;
    opt.sResources.TrimLeft();
    opt.sResources.TrimRight();
    ZmSetResourcesFolder(opt.sResources);
    return ZmOptResult::kGoOn;
  }
  if (Starts(sArg, "/profile", v)) return ZmOptResult::kGoOn;
  if (Starts(sArg, "/set-admin=", v)) return DoSetUser(true, v, opt);
  if (Starts(sArg, "/set-user=", v)) return DoSetUser(false, v, opt);
  if (Starts(sArg, "/del-user=", v)) return DoDelUser(v, opt);
  if (Starts(sArg, "/make-nas-install-settings=", v)) return DoNasSettings(v, opt);
  if (Starts(sArg, "/new-certificate=", v)) {
    opt.nExitCode = ZmNewCertificateCommand(v);
    return ZmOptResult::kExit;
  }
  QzServerAppendToLogFmt(0, "Bad command line option: %s", sArg.GetRawString());
  TavServerConsoleMsg((CStr("Bad command line option: ") + sArg).GetRawString());
  return ZmOptResult::kStartServers;
}

}  // namespace

CStr ZmHelpText() {
  return CStr("qz-server commands and options: ") + "\n  -help show help" +
         "\n  -v    show version" +
         "\n  /console                          Run in console mode, print status messages to "
         "stdout" +
         "\n  /service[=userid:groupid]         Run in daemon mode as userid:groupid (fork and "
         "exit)" +
         "\n  /profile=profile-path             Load settings.tix and users.tix from this folder" +
         "\n  /resources=resources-path         Load Web UI templates from this folder" +
         "\n  /set-admin=<user_id>:<password>:<system_user_id>:[<system_passowrd>  Create/Update "
         "Admin user and exit" +
         "\n  /set-user=<user_id>:<password>:<system_user_id>:[<system_passowrd>   Create/Update "
         "NonAdmin user and exit" +
         "\n  /del-user=<user_id>\t Delete Admin/NonAdmin user and exit" +
         "\n  A password given as - is read from standard input without echo (keeps it out of "
         "the process list)" +
         "\n  All other options are in profile/settings.tix file\n";
}

CStr ZmCommandLineForLog(const CCmdLineArgv& argv) {
  CStr s;
  for (size_t i = 0; i < argv.m_args.GetCount(); ++i) {
    CStr sArg = argv.m_args[i], v;
    if (Starts(sArg, "/set-admin=", v)) sArg = "/set-admin=...";
    if (Starts(sArg, "/set-user=", v)) sArg = "/set-user=...";
    if (i > 0) s += " ";
    s += sArg;
  }
  return s;
}

ZmOptResult ZmReadOptions(CCmdLineArgv& argv, ZmStartOptions& opt) {
  for (; argv.m_pos < argv.m_args.GetCount(); ++argv.m_pos) {
    const CStr sArg = argv.m_args[argv.m_pos];
    if (sArg.IsEmpty()) break;
    ZmOptResult r = DoOneOption(sArg, opt);
    if (r != ZmOptResult::kGoOn) return r;
  }
  return ZmOptResult::kStartServers;
}

bool ZmSetServerUser(bool bAdmin, const CStr& sValueIn, const ZmStrMap* pExtra, TavTermErr& err,
                     CStr& sErr) {
  CStr sValue = sValueIn, sRest;
  bool bNoMed = StartsNoCase(sValue, "nomed:", sRest);
  if (bNoMed) sValue = sRest;
  CUserValue v;
  if (!SplitUserValue(sValue, v, err, sErr)) return false;
  v.sSysUser.TrimLeft();
  v.sSysUser.TrimRight();
  if (!v.sSysUser.IsEmpty() && !CheckSystemUser(v.sSysUser, err, sErr)) return false;
  QzAccountInfo acct;
  acct.UserId = v.sUser;
  if (!bNoMed && !FetchAccount(v, acct, err, sErr)) return false;
  CStr sIgnored;
  g_server.DeleteUser(acct.UserId, sIgnored);
  QzServAccount sa;
  sa.UserID = acct.UserId;
  sa.EMail = acct.UserEmail;
  sa.SetPwd(v.sPwd);
  sa.ComputerId = acct.CompId;
  sa.SysUserID = v.sSysUser;
  sa.SetSysUserPwd(v.sSysPwd);
  // Named, the system user is who the account's files are reached as; a
  // root daemon would otherwise serve them with its own rights.
  sa.Impersonate = !v.sSysUser.IsEmpty();
  sa.IsAdmin = bAdmin;
  sa.RegisterWithMediator = !bNoMed;
  CStr sHome;
  if (pExtra && pExtra->Lookup("HomeFolder", sHome)) sa.HomeFolder = sHome;
  if (!sa.HomeFolder.IsEmpty() && sa.ProtectSystem && !OutsideSystemFolders(sa.HomeFolder)) {
    // Served there, every change the user made would be refused.
    err = TavTErr_AccessDenied;
    sErr.Format("the folder %s lies in a system folder, where the server refuses every change; "
                "serve another folder (ZEMO_USER_HOME)",
                sa.HomeFolder.GetRawString());
    return false;
  }
  return SaveNewUser(sa, bNoMed, err, sErr);
}
