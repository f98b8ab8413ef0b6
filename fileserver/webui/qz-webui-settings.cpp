// qz-webui-settings.cpp: the settings pages (logging; web interface,
// certificate, ports, discovery, relay) and the log pages (list, view,
// download, delete).
//
// Log files. The log folder is a setting, and may be a folder other
// programs write too (/var/log, /etc by mistake); the daemon runs as root.
// So the pages show, send and delete only the daemon's own logs: names
// "<prefix>-YYMMDD.log" or "<prefix>-YYMMDD-HHMM.log" with the prefix of
// the log being written, regular files opened without following a link
// (O_NOFOLLOW). Names go into links percent-encoded and into the page
// escaped; "/logfile" decodes the name once before its checks.
//
// Settings are changed and saved under the settings store's lock, so a
// save never writes a record another request is half-way through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "fileserver/qz-public-links.h"
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"
#include "filesys/qz-fs-url.h"
#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-path-normalize.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// The index is the level number kept in `m_eLogLevel`. `kLevelNames` holds the form values and
// `kLevelLabels` the text shown, so both must keep the same order and length; the loops over them
// run to 6.
const char* const kLevelNames[] = {"critical", "error", "info", "detail", "transaction", "debug"};
const char* const kLevelLabels[] = {"Critical", "Error", "Info", "Detail", "Transaction", "Debug"};
const char kMinWidth[] = "style=\"min-width: 48px\"";

// Converts the path to a file URL, then to its display form, and escapes it last, so the result is
// already HTML text.
CStr DisplayPath(const CStr& sPath) {
  return MakeHtmlTextA(QzConvertOfficalUrlToDisplayA(TavConvertFilePathToFileUrl(sPath)));
}

// A decimal number read as strtol reads it (leading digits; none is 0).
int Atoi(const CStr& s) { return tav_atoi(s.GetRawString(), nullptr, 10); }

CStr Number(int64_t n) { return CStr().Format("%lld", static_cast<long long>(n)); }

// A browser sends nothing for an unticked box, so the save handlers read "yes" as on and anything
// else as off.
CStr Checkbox(const char* pszName, bool bOn) {
  return MakeInput("checkbox", pszName, "yes", bOn ? "checked" : "", -1, -1, false);
}

// Gives https only when TLS is allowed and plain HTTP is not; with both allowed the link is http.
// It reads the settings without locking, so callers hold the settings lock.
CStr WebUiLink() {
  const QzServSettings& s = g_server.Settings;
  const bool bTlsOnly = s.m_SSLParams.m_bSSLAllowed && !s.m_SSLParams.m_bPlainAllowed;
  return CStr().Format(bTlsOnly ? "https://localhost:%d/" : "http://localhost:%d/", s.m_nWebUiPort);
}

// The full name of the server for each user that clients address it by,
// "<computer id>.<user id>.zemo", joined with ", " (users without a
// computer id have no such name); "not registered" when no user has one.
CStr ServerFullName() {
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  CStr sNames;
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& u = users.GetNextValue(pos);
    // A name needs both ids: computer "ab" of user "bob" gives "ab.bob.zemo". Local accounts are
    // skipped.
    if (u.IsLocalAcct() || u.ComputerId.IsEmpty() || u.UserID.IsEmpty()) continue;
    if (!sNames.IsEmpty()) sNames += ", ";
    sNames += u.ComputerId + "." + u.UserID + ".zemo";
  }
  return sNames.IsEmpty() ? CStr("not registered") : sNames;
}

// The length test comes first, so the loop stays inside the string. A count of 0 gives true, so a
// caller that needs at least one digit must test the count itself.
bool IsDigits(const CStr& s, int nFrom, int nCount) {
  if (s.GetLength() < nFrom + nCount) return false;
  for (int i = nFrom; i < nFrom + nCount; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The prefix of the daemon's dated log names, from the file being written.
CStr LogPrefix() {
  CStr sName = g_lf.m_pLogFile ? g_lf.m_pLogFile->GetLocalLogPath() : CStr();
  // Only the base name matters, since dashes in folder names must not be taken for the one before
  // the date.
  const int nSlash = sName.ReverseFind('/');
  if (nSlash >= 0) sName = sName.Mid(nSlash + 1);
  // Searches from the right, so a prefix may itself hold digits. For "zemo-server-250102-0304.log"
  // the last dash is followed by "0304.l", so the inner loop steps back to the dash before
  // "250102" and the prefix is "zemo-server". "a-123456-250102.log" gives "a-123456".
  for (int n = sName.GetLength() - 1; n > 0; --n) {
    if (sName[n] != '-') continue;
    // "<prefix>-YYMMDD..." : the first dash followed by six digits.
    int nStart = n;
    while (nStart > 0 && !(sName[nStart] == '-' && IsDigits(sName, nStart + 1, 6))) --nStart;
    // A dash at position 0 would give an empty prefix, so it does not count. With no dated part
    // found, or no log open, the fixed name below is used.
    if (nStart > 0) return sName.Left(nStart);
  }
  return "zemo-server";
}

// "<prefix>-YYMMDD.log" or "<prefix>-YYMMDD-HHMM.log".
// "<prefix>-YYMMDD.log" or "<prefix>-YYMMDD-HHMM.log", and the parts a log
// past its size bound rolled over into: the same with ".<n>" before ".log".
bool IsOwnLogName(const CStr& sName, const CStr& sPrefix) {
  // For the prefix "zemo-server", the name "zemo-server-250102-0304.2.log" leaves "250102-0304.2"
  // once prefix and ending are cut. The date and time take 11 characters, and ".2" is the part
  // number.
  CStr sRest;
  if (!StrLeftEqRem(sName, sPrefix + "-", sRest) || !IsDigits(sRest, 0, 6)) return false;
  // Ten is six digits plus ".log", so the ending cannot overlap the date.
  if (sRest.GetLength() < 10 || sRest.Right(4) != ".log") return false;
  sRest = sRest.Left(sRest.GetLength() - 4);
  int nDate = 6;
  // Eleven is the date, a dash and the four digits of the time. Without a full time the date alone
  // is taken, and whatever follows must then be a part number.
  if (sRest.GetLength() >= 11 && sRest[6] == '-' && IsDigits(sRest, 7, 4)) nDate = 11;
  if (sRest.GetLength() == nDate) return true;
  // Counts the characters after the dot. "250102." gives 0 and is refused, because `IsDigits`
  // would accept an empty run.
  const int nPart = sRest.GetLength() - nDate - 1;
  return nPart > 0 && sRest[nDate] == '.' && IsDigits(sRest, nDate + 1, nPart);
}

// Empty while no log file is open.
CStr LogFolder() { return g_lf.m_pLogFile ? g_lf.m_pLogFile->GetFolder() : CStr(); }

// Opens one of the daemon's logs for reading: a regular file reached
// without a link. -1 with the reason.
int OpenOwnLog(const CStr& sPath, int64_t& nSize, CStr& sWhy) {
  // `O_NONBLOCK` keeps the open from waiting for a writer if the name is a FIFO; the `fstat` check
  // then refuses it. `O_NOFOLLOW` covers only the last part of the path, so the log folder itself
  // may be reached through a link.
  const int fd = open(sPath.GetRawString(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  // The type is checked on the open descriptor, so the file checked is the one read, even if the
  // name is replaced in between.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    sWhy = fd < 0 ? CStr(strerror(errno)) : CStr("not a regular file");
    if (fd >= 0) close(fd);
    return -1;
  }
  // The size at this moment. The log may grow afterwards, and `ServeLogFile` sends just this many
  // bytes. The caller owns the descriptor and must close it.
  nSize = st.st_size;
  return fd;
}

// A write test of a new log folder: a fresh file of a unique name, made
// with O_EXCL (nothing of the folder is truncated), then removed.
bool FolderWritable(const CStr& sFolder, CStr& sWhy) {
  // The random part keeps two tests running at once from meeting on one name. Creating a real file
  // also shows what permission bits do not, such as a read-only mount.
  CStr sName;
  TavGenerateNonce("log-folder-test", sName);
  const CStr sPath = sFolder + "/.zemo-write-test-" + sName;
  const int fd =
      open(sPath.GetRawString(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    sWhy = strerror(errno);
    return false;
  }
  close(fd);
  unlink(sPath.GetRawString());
  return true;
}

// A log name holding ".." or "/" is refused with a status line only:
// true with the send result in `bAnswered`.
bool RefuseBadLogName(TavHttpServerTxn& txn, const CStr& sName, vSocket& sock, bool& bAnswered,
                      TavTermErr& err, CStr& sErr) {
  // The order decides the reason given: "../x" gets (1) and "a/b" gets (2). On true the caller
  // must stop and return `bAnswered`, as the response has already been sent.
  const char* pszReason = sName.Find("..") >= 0  ? "Bad log filename (1)"
                          : sName.Find('/') >= 0 ? "Bad log filename (2)"
                                                 : nullptr;
  if (pszReason == nullptr) return false;
  txn.SetRespError(400, TavTErr_Failure, pszReason);
  bAnswered = txn.SendStoredResponse(sock, err, sErr);
  return true;
}

}  // namespace

bool QzWebIfaceHttpConnectServer::ServeSettingsPage(TavHttpServerTxn& txn, CPageArgs& a,
                                                    vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzWebVars vars;
  QzServAccountMap users;
  // A copy, so the walk below does not depend on the live user list.
  g_server.GetUserListCopy(users);
  CStr sAdmins;
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& u = users.GetNextValue(pos);
    if (u.IsAdmin && !u.IsLocalAcct()) sAdmins += u.UserID + ", ";
  }
  // Each name was added with ", " after it, so the last two characters are cut: "ann, bob, "
  // becomes "ann, bob". With no administrators the string is empty and stays so.
  if (sAdmins.GetLength() >= 2) sAdmins = sAdmins.Left(sAdmins.GetLength() - 2);
  vars.SetAt("serverfullname", MakeHtmlTextA(ServerFullName()));
  vars.SetAt("adminuserid", MakeHtmlTextA(sAdmins));
  vars.SetAt("syscomputerid", MakeHtmlTextA(QzGetComputerName()));
  {
    // Held only while the settings are turned into strings. The page is sent after the block, so a
    // slow browser does not keep the settings locked.
    QzCritSecLock hold(g_server.Lock(), "/settings");
    const QzServSettings& s = g_server.Settings;
    vars.SetAt("settingspath", MakeHtmlTextA(g_server.ProfileFolder));
    vars.SetAt("logfolder", MakeInput("text", "logfolder", DisplayPath(s.m_sGeneralLogFolder), "",
                                      70, -1, false));
    CStr sSel = "<select name=\"loglevel\">";
    // The option whose index equals the stored level is preselected, and its value is what
    // `SaveSettingsForm` looks up in the same table.
    for (int i = 0; i < 6; ++i)
      sSel.AppendFormat("<option value=\"%s\"%s>%s</option>", kLevelNames[i],
                        s.m_eLogLevel == i ? " selected=\"selected\"" : "", kLevelLabels[i]);
    vars.SetAt("logging", sSel + "</select>");
    vars.SetAt("logretain",
               MakeInput("text", "logretain", Number(s.m_nRetainLogDays), kMinWidth, 5, 5, false));
    vars.SetAt("webuilink", MakeHtmlTextA(WebUiLink()));
  }
  vars.SetAt("setting-hide-style", g_bWebUIBrowserSetupDone.load() ? "display: none" : "");
  AddWebUINotifications(g_server, vars);
  return ServeTemplate(txn, a.sFolder, "/settings.html", "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServeExpertSettingsPage(TavHttpServerTxn& txn, CPageArgs& a,
                                                          vSocket& sock, TavTermErr& err,
                                                          CStr& sErr) {
  QzWebVars vars;
  // Worked out before the lock is taken, as it reads a copy of the user list and not the settings.
  vars.SetAt("serverfullname", MakeHtmlTextA(ServerFullName()));
  {
    QzCritSecLock hold(g_server.Lock(), "/expert_settings");
    const QzServSettings& s = g_server.Settings;
    vars.SetAt("webui", Checkbox("webui", s.m_bWebUiServer));
    vars.SetAt("webuiport",
               MakeInput("text", "webuiport", Number(s.m_nWebUiPort), kMinWidth, 5, 5, false));
    vars.SetAt("webuilocalonly", Checkbox("webuilocalonly", s.m_bWebUiLocalOnly));
    vars.SetAt("webuilink", MakeHtmlTextA(WebUiLink()));
    vars.SetAt("settingspath", MakeHtmlTextA(g_server.ProfileFolder));
    vars.SetAt("servercertificate",
               MakeInput("text", "servercertificate", DisplayPath(s.m_sSSLCertificatePath), "", 70,
                         -1, false));
    vars.SetAt("serverkey", MakeInput("text", "serverkey", DisplayPath(s.m_sSSLPrivateKeyPath), "",
                                      70, -1, false));
    vars.SetAt("fileserverport", MakeInput("text", "fileserverport", Number(s.m_nQztpFilePort),
                                           kMinWidth, 5, 5, false));
    const bool bAuto = s.m_bQztpMapExtPortViaUpnp;
    // Both buttons carry the name "externalportauto", so the browser sends one value, "yes" or
    // "no", which `SaveExpertSettingsForm` reads.
    vars.SetAt("externalportauto",
               MakeInput("radio", "externalportauto", "yes", bAuto ? "checked" : "", 5, -1, false));
    vars.SetAt("externalportmanual",
               MakeInput("radio", "externalportauto", "no", bAuto ? "" : "checked", 5, -1, false));
    // Read once, so the test and the text below use the same port even if the mapping changes
    // meanwhile.
    const int nMapped = g_server.UpnpExtPort.load();
    CStr sStats;
    // There are three cases: a manual mapping shows the configured port, an automatic one shows
    // the port obtained, and 0 there means no mapping exists.
    if (!bAuto)
      sStats.Format("Manual mapping: external port %d -> internal port %d", s.m_nQztpExtPort,
                    s.m_nQztpFilePort);
    else if (nMapped == 0)
      sStats = "Not mapped";
    else
      sStats.Format("Auto mapping: external port %d -> internal port %d", nMapped,
                    s.m_nQztpFilePort);
    // Goes in unescaped because it is made only of fixed words and numbers.
    vars.SetAt("portmapstats", sStats);
    vars.SetAt("externalportmanualno", MakeInput("text", "externalportmanualno",
                                                 Number(s.m_nQztpExtPort), kMinWidth, 5, 5, false));
    const bool bDisco = s.m_bGlobalDiscovery;
    // These two buttons share the name "globaldisco", and the save handler compares its value with
    // "discoveryyes". The ids are passed along with the checked mark as extra attributes.
    vars.SetAt(
        "discoveryyes",
        MakeInput("radio", "globaldisco", "discoveryyes",
                  bDisco ? "id=\"discovery_yes\" checked" : "id=\"discovery_yes\"", -1, -1, false));
    vars.SetAt(
        "discoveryno",
        MakeInput("radio", "globaldisco", "discoveryno",
                  bDisco ? "id=\"discovery_no\"" : "id=\"discovery_no\" checked", -1, -1, false));
    vars.SetAt("forwarderserver", Checkbox("forwarderserver", s.m_bUserForwarder));
    // For display: `SaveExpertSettingsForm` does not read this field.
    vars.SetAt("maxconn",
               MakeInput("text", "maxconn", Number(s.m_nMaxConnections), kMinWidth, 5, 5, true));
  }
  vars.SetAt("menubar-active-tab", "/settings");
  AddWebUINotifications(g_server, vars);
  return ServeTemplate(txn, a.sFolder, "/expert_settings.html", "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::SaveSettingsForm(TavHttpServerTxn& txn, CPageArgs& a,
                                                   vSocket& sock, TavTermErr& err, CStr& sErr) {
  // Answers with an error page, so `return Refuse(...)` both replies and ends the handler.
  // Refusals during the checks leave the stored settings unchanged.
  auto Refuse = [&](const CStr& sMessage, const char* pszBack) {
    return ServeErrorPage(txn, sMessage, pszBack, sock, err, sErr);
  };
  CStr sFolder = a.form["logfolder"], sWhy, sSummary;
  // Normalized before the comparison, so "/var/log/" counts as the stored "/var/log" and is not
  // reported as a change.
  TavNormalizeDirSepsA(sFolder);
  QzRemoveTailSlash(sFolder);
  CStr sOld;
  int32_t nOldLevel, nOldRetain;
  {
    // The old values are copied under the lock, which is then released for the checks below, since
    // those touch the file system and may send an error page.
    QzCritSecLock hold(g_server.Lock(), "/update_settings");
    sOld = g_server.Settings.m_sGeneralLogFolder;
    nOldLevel = g_server.Settings.m_eLogLevel;
    nOldRetain = g_server.Settings.m_nRetainLogDays;
  }
  // An unchanged folder is not tested again, so the log level can still be changed when that
  // folder has become unwritable.
  if (sFolder != sOld && !sFolder.IsEmpty()) {
    if (!QzIsAbsPath(sFolder))
      return Refuse(CStr().Format("Invalid log folder path '%s' (must be absolute path)",
                                  sFolder.GetRawString()),
                    "settings");
    struct stat st;
    // `stat` follows links, so a link to a folder is accepted here.
    if (stat(sFolder.GetRawString(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Refuse(
          CStr().Format("Path '%s' does not exist or is not a folder", sFolder.GetRawString()),
          "settings");
    if (!FolderWritable(sFolder, sWhy))
      return Refuse("Cannot write to new log folder: " + sWhy, "settings");
    sSummary.AppendFormat("Log folder is now '%s', ", sFolder.GetRawString());
  }
  // A missing or unknown level falls back to 1, "error".
  int nLevel = 1;
  for (int i = 0; i < 6; ++i)
    if (a.form["loglevel"].CompareNoCase(kLevelNames[i]) == 0) nLevel = i;
  // A missing or non-numeric field reads as 0 and is refused below; "30 days" reads as 30.
  const int nRetain = Atoi(a.form["logretain"]);
  if (nRetain < 1) return Refuse("Retain logs (days) must be more than 0", "settings");
  if (nRetain != nOldRetain)
    sSummary.AppendFormat("Will keep logs for %d days (was %d), ", nRetain, nOldRetain);
  if (nLevel != nOldLevel) {
    // The level's own name, never the submitted text.
    const CStr sLine = CStr("Log level is now '") + kLevelNames[nLevel] + "'";
    // For "critical" and "error" the line goes out by itself, with 0 as its first argument and
    // before the new level is stored. For the other levels it joins the summary, which is logged
    // with 2 after the save.
    if (nLevel <= 1)
      QzServerAppendToLog(0, 0, sLine, nullptr);
    else
      sSummary += sLine + ", ";
  }
  TavTermErr e;
  {
    QzCritSecLock hold(g_server.Lock(), "/update_settings");
    g_server.Settings.m_sGeneralLogFolder = sFolder;
    g_server.Settings.m_eLogLevel = nLevel;
    g_server.Settings.m_nRetainLogDays = nRetain;
    if (!g_server.SaveSettings("WebUI /update_settings", e, sWhy))
      return Refuse("Failed to save server settings: " + sWhy, "settings");
  }
  // Each piece of the summary ends in ", ", so the last two characters are cut. An empty summary
  // means nothing changed, and then no line is logged.
  if (sSummary.GetLength() >= 2) sSummary = sSummary.Left(sSummary.GetLength() - 2);
  if (!sSummary.IsEmpty()) QzServerAppendToLog(2, 0, sSummary, nullptr);
  return DoRestart(false, false, "Web UI: Change Settings", "/settings", a.sUserId, a.sFolder, txn,
                   sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::SaveExpertSettingsForm(TavHttpServerTxn& txn, CPageArgs& a,
                                                         vSocket& sock, TavTermErr& err,
                                                         CStr& sErr) {
  QzWebVars& f = a.form;
  auto Refuse = [&](const CStr& sMessage, const char* pszBack) {
    return ServeErrorPage(txn, sMessage, pszBack, sock, err, sErr);
  };
  // A snapshot of the old values, used to find and report changes. `m_bQztpFileServer` is not on
  // the form; it is here for the port checks.
  struct {
    bool m_bWebUiServer, m_bWebUiLocalOnly, m_bQztpMapExtPortViaUpnp, m_bGlobalDiscovery;
    bool m_bQztpFileServer, m_bUserForwarder;
    int m_nWebUiPort, m_nQztpExtPort, m_nQztpFilePort;
    CStr m_sSSLCertificatePath, m_sSSLPrivateKeyPath;
  } s;
  {
    QzCritSecLock hold(g_server.Lock(), "/update_expert_settings");
    const QzServSettings& t = g_server.Settings;
    // The values are matched to the members by position, so their order must follow the struct
    // above. Swapping two flags or two ports would still compile.
    s = {t.m_bWebUiServer,        t.m_bWebUiLocalOnly,   t.m_bQztpMapExtPortViaUpnp,
         t.m_bGlobalDiscovery,    t.m_bQztpFileServer,   t.m_bUserForwarder,
         t.m_nWebUiPort,          t.m_nQztpExtPort,      t.m_nQztpFilePort,
         t.m_sSSLCertificatePath, t.m_sSSLPrivateKeyPath};
  }
  CStr sSummary, sWhy;
  // Reports a switch only when it changed, so the log line lists real changes only.
  auto OnOff = [&](bool bOld, bool bNew, const char* pszWhat) {
    if (bOld != bNew) sSummary.AppendFormat("%s is now %s, ", pszWhat, bNew ? "ON" : "OFF");
  };
  const bool bWebUi = f["webui"].CompareNoCase("yes") == 0;
  OnOff(s.m_bWebUiServer, bWebUi, "Web UI");
  const int nWebPort = Atoi(f["webuiport"]);
  // An empty or non-numeric field reads as 0, so this also refuses a missing port.
  if (nWebPort < 1 || nWebPort > 65535)
    return Refuse("Bad Web UI port number, must be between 1 and 65535", "expert_settings");
  if (nWebPort != s.m_nWebUiPort)
    sSummary.AppendFormat("Web UI port number change %d -> %d", s.m_nWebUiPort, nWebPort);
  const bool bLocal = f["webuilocalonly"].CompareNoCase("yes") == 0;
  OnOff(s.m_bWebUiLocalOnly, bLocal, "Web UI local-only mode");
  // Ties each form field to its old value and its messages, so the certificate and the key go
  // through the same steps. The pointers refer to `s`, which lives until the handler returns.
  struct {
    const char* pszField;
    CStr* pValue;
    const char* pszFail;
    const char* pszNow;
  } files[] = {
      {"servercertificate", &s.m_sSSLCertificatePath,
       "Failed to verify new server certificate file: ", "Server certificate is now '%s', "},
      {"serverkey", &s.m_sSSLPrivateKeyPath,
       "Failed to verify new server private key file: ", "Server private key is now '%s', "}};
  CStr asNew[2];
  for (int i = 0; i < 2; ++i) {
    asNew[i] = f[files[i].pszField];
    TavNormalizeDirSepsA(asNew[i]);
    QzRemoveTailSlash(asNew[i]);
    // An unchanged path is not opened, so a file that has since become unreadable does not block
    // the other settings.
    if (asNew[i] == *files[i].pValue) continue;
    CTavHandle h;
    TavTermErr e;
    // The open tests that the file can be read; its content is not looked at here. An empty path
    // skips the test and clears the setting.
    if (!asNew[i].IsEmpty() && !QzOpenLocalFileForRead(asNew[i], h, e, sWhy))
      return Refuse(files[i].pszFail + sWhy, "expert_settings");
    sSummary.AppendFormat(files[i].pszNow, asNew[i].GetRawString());
  }
  // Starts from the stored value, so a request without this field, or with another value, keeps
  // the current mode. The checkboxes differ: there a missing field means off.
  bool bAuto = s.m_bQztpMapExtPortViaUpnp;
  if (f["externalportauto"] == "yes") bAuto = true;
  if (f["externalportauto"] == "no") bAuto = false;
  OnOff(s.m_bQztpMapExtPortViaUpnp, bAuto, "UPnP port mapping");
  const int nExt = Atoi(f["externalportmanualno"]);
  if (nExt >= 65536)
    return Refuse("Bad external port number, must be between 1 and 65535", "expert_settings");
  if (nExt != s.m_nQztpExtPort)
    sSummary.AppendFormat("External port number changed %d -> %d, ", s.m_nQztpExtPort, nExt);
  // Anything but "discoveryyes", a missing field included, turns discovery off.
  const bool bDisco = f["globaldisco"].CompareNoCase("discoveryyes") == 0;
  OnOff(s.m_bGlobalDiscovery, bDisco, "Global discovery");
  const int nFilePort = Atoi(f["fileserverport"]);
  if (nFilePort < 1 || nFilePort > 65535)
    return Refuse("Bad File Server port number, must be between 1 and 65535", "expert_settings");
  // The port is stored in either case, but the change is reported only while the file server is
  // on.
  if (s.m_bQztpFileServer && nFilePort != s.m_nQztpFilePort)
    sSummary.AppendFormat("QZTP File Server port number change %d -> %d, ", s.m_nQztpFilePort,
                          nFilePort);
  const bool bForw = f["forwarderserver"].CompareNoCase("yes") == 0;
  OnOff(s.m_bUserForwarder, bForw, "Forwarder server");
  // Two servers cannot listen on the same port. The clash counts only when both are on, so equal
  // ports are accepted while the web interface is being turned off.
  if (s.m_bQztpFileServer && bWebUi && nFilePort == nWebPort)
    return Refuse("File Server port number is the same as Web UI port number", "expert_settings");
  TavTermErr e;
  {
    QzCritSecLock hold(g_server.Lock(), "/update_expert_settings");
    QzServSettings& t = g_server.Settings;
    t.m_bWebUiServer = bWebUi;
    t.m_bWebUiLocalOnly = bLocal;
    t.m_nWebUiPort = nWebPort;
    // Not a field of the form: each save through this page sets it.
    t.m_bQztpManageServer = true;
    t.m_sSSLCertificatePath = asNew[0];
    t.m_sSSLPrivateKeyPath = asNew[1];
    t.m_bGlobalDiscovery = bDisco;
    t.m_bUserForwarder = bForw;
    t.m_nQztpFilePort = nFilePort;
    t.m_bQztpMapExtPortViaUpnp = bAuto;
    t.m_nQztpExtPort = nExt;
    if (!g_server.SaveSettings("WebUI /update_expert_settings", e, sWhy))
      return Refuse("Failed to save server settings: " + sWhy, "expert_settings");
  }
  if (sSummary.GetLength() >= 2) sSummary = sSummary.Left(sSummary.GetLength() - 2);
  if (!sSummary.IsEmpty()) QzServerAppendToLog(2, 0, sSummary, nullptr);
  return DoRestart(false, false, "Web UI: Advanced Settings Change", "/expert_settings", a.sUserId,
                   a.sFolder, txn, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServeLogsPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                                TavTermErr& err, CStr& sErr) {
  const CStr sFolder = LogFolder(), sPrefix = LogPrefix();
  // Keyed by name, which sorts by date because all names share one prefix followed by YYMMDD. The
  // walk below runs in reverse, so "-250103" is listed before "-250102".
  std::map<std::string, int64_t> logs;
  {
    QzCritSecLock hold(g_ServerLock, "/logs");
    TAV::CTavList<CFileInfo> entries;
    TavTermErr e;
    CStr sWhy;
    if (!QzListDir(sFolder, entries, e, sWhy))
      return ServeErrorPage(txn, "listing log files: " + sWhy, "access", sock, err, sErr);
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& fi = entries.GetNext(pos);
      // The same name test as in `ServeLogFile` and `DeleteLogFile`, so a name listed here is not
      // refused there for its form.
      if (!fi.bIsFile || fi.IsLink() || !IsOwnLogName(fi.sNameA, sPrefix)) continue;
      logs[fi.sNameA.GetRawString()] = fi.size;
    }
  }
  CStr sRows;
  for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
    const CStr sName = it->first.c_str();
    // The name is needed in two encodings: as HTML for the cell and the button name, and
    // percent-encoded for the links.
    const CStr sHtml = MakeHtmlTextA(sName), sLink = QzWebUrlQueryValue(sName);
    sRows += "<tr><td>" + sHtml + "</td>";
    sRows += "<td>" + MakeHtmlTextA(GfUnicodeToUtf8(Count64ToStringKMG10(it->second))) + "</td>";
    sRows += "<td><a href=\"/logfile?name=" + sLink +
             "\" target=_blank rel=\"noopener noreferrer\"><img src=\"/i_show.png\" "
             "alt=\"\">Show</a></td>";
    // The browser turns "&amp;" back into "&", and `ServeLogFile` recognizes this exact ending of
    // the address.
    sRows += "<td><a href=\"/logfile?name=" + sLink +
             "&amp;download=true\"><img src=\"/i_download.png\" alt=\"\">Download</a></td>";
    // The button's name is the file name, and a browser sends only the button that was pressed.
    // That is how `DeleteLogFile` learns which log is meant.
    sRows += "<td class=\"delete_log\"><input type=\"submit\" name=\"" + sHtml +
             "\" value=\"Delete\"></td></tr>\n";
  }
  QzWebVars vars;
  vars.SetAt("logfilelist", sRows);
  AddWebUINotifications(g_server, vars);
  return ServeTemplate(txn, a.sFolder, "/logs.html", "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServeLogFile(TavHttpServerTxn& txn, CPageArgs& /*a*/,
                                               vSocket& sock, TavTermErr& err, CStr& sErr) {
  // "/logfile" has eight characters, so "/logfile?name=a.log&download=true" leaves
  // "?name=a.log&download=true".
  CStr sRest = txn.m_sUriA.Mid(8), sName;  // after "/logfile"
  bool bDownload = false;
  CStr sBefore;
  // The ending is cut before the name is decoded, so an encoded "%26download=true" stays part of
  // the name and does not start a download.
  if (StrRightEqNoCaseRem(sRest, "&download=true", sBefore)) {
    sRest = sBefore;
    bDownload = true;
  }
  if (!StrLeftEqRem(sRest, "?name=", sName))
    return ServeErrorPage(txn, "log filename not specified", "logs", sock, err, sErr);
  // Decoded before the checks, so "%2e%2e%2f" is judged as "../" and not as harmless letters.
  sName = QzUnencodeFormValue(sName);
  bool bAnswered = false;
  if (RefuseBadLogName(txn, sName, sock, bAnswered, err, sErr)) return bAnswered;
  if (!IsOwnLogName(sName, LogPrefix()))
    return ServeErrorPage(txn, "opening log file: not a log file of this server", "logs", sock, err,
                          sErr);
  CStr sPath = LogFolder();
  QzAddTailSlash(sPath);
  sPath += sName;
  int64_t nSize = 0;
  CStr sWhy;
  int fd;
  {
    // The lock covers only the open. Reading goes through the descriptor, which stays usable even
    // if the log is deleted while it is being sent.
    QzCritSecLock hold(g_ServerLock, "/logfile");
    fd = OpenOwnLog(sPath, nSize, sWhy);
  }
  if (fd < 0) return ServeErrorPage(txn, "opening log file: " + sWhy, "logs", sock, err, sErr);
  CTavHttpHeaders h;
  h.SetOutHeader("Content-Type", "text/plain");
  // Keeps a browser from guessing another type for the text, such as HTML, and running what a log
  // line contains.
  h.SetOutHeader("X-Content-Type-Options", "nosniff");
  if (bDownload) h.SetOutHeader("Content-Disposition", QzAttachmentDisposition(sName));
  txn.SetRespHeader(200, "OK", h);
  txn.m_eSendBodyMode = TavBody_CallSeq;
  // Announced before any of the body is sent, so the loop below must deliver exactly this many
  // bytes or fail.
  txn.m_nSendContentLength = nSize;
  bool bOk = txn.SendStoredResponse(sock, err, sErr);
  std::string buf(32768, '\0');
  // Sends at most 32768 bytes at a time and stops at the announced size: 70000 bytes go out as
  // 32768, 32768 and 4464. Lines added to the log meanwhile are left out.
  for (int64_t nSent = 0; bOk && nSent < nSize;) {
    const ssize_t n =
        read(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(32768, nSize - nSent)));
    // Zero means the file has become shorter than announced. The promised length can then not be
    // reached, so the response fails.
    if (n <= 0) {
      bOk = false;
      sErr = "reading log file";
      break;
    }
    bOk = txn.SendBodyStrByStr(buf.data(), static_cast<uint32_t>(n), sock, err, sErr);
    nSent += n;
  }
  // Reached after a failed read or send too, since the loop is left by `break` or its condition
  // and not by `return`.
  close(fd);
  return bOk && txn.SendBodyClose(sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::DeleteLogFile(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                                TavTermErr& err, CStr& sErr) {
  __POSITION* pos = a.form.GetStartPosition();
  // The form token is a field too: the first other field names the file.
  while (pos != nullptr) {
    const QzWebVars::CPair* p = a.form.GetNext(pos);
    // The order of the fields in the map is not relied on, so the token may come before or after
    // the button.
    if (p->m_key == kQzWebFormTokenField) continue;
    const CStr sName = p->m_key;
    // A field that is not a "Delete" button ends the search with nothing deleted, and the browser
    // goes back to the list.
    if (p->m_value.CompareNoCase("Delete") != 0 || sName.IsEmpty()) break;
    bool bAnswered = false;
    if (RefuseBadLogName(txn, sName, sock, bAnswered, err, sErr)) return bAnswered;
    if (!IsOwnLogName(sName, LogPrefix()))
      return txn.SendRespErrorWithHtmlA(404, "Not Found", sock, err, sErr);
    const CStr sPath = LogFolder() + "/" + sName;
    CStr sWhy;
    bool bDeleted;
    {
      QzCritSecLock hold(g_ServerLock, "/delete_logfile");
      struct stat st;
      // `lstat` looks at the name itself, so a link is refused and not followed.
      bDeleted = lstat(sPath.GetRawString(), &st) == 0 && S_ISREG(st.st_mode);
      if (!bDeleted) sWhy = "not a regular file";
      if (bDeleted) {
        // The file may be the log now being written. Closing it first keeps the daemon from
        // writing on into a file that no longer has a name.
        g_lf.CloseLog(true);
        bDeleted = unlink(sPath.GetRawString()) == 0;
        // `errno` is read right after `unlink`, before another call can change it.
        if (!bDeleted) sWhy = strerror(errno);
      }
    }
    // The lock is released by now, so sending the error page does not hold up other log requests.
    if (!bDeleted)
      return ServeErrorPage(
          txn,
          CStr().Format("Failed delete log file %s: %s", sPath.GetRawString(), sWhy.GetRawString()),
          "logs", sock, err, sErr);
    // One request deletes at most one log, even if more fields follow.
    break;
  }
  return QzWebRedirect(txn, "/logs", sock, err, sErr);
}
