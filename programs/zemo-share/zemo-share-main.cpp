// zemo-share-main.cpp: `zemo-share`, the program the file managers' context
// menus call to share a folder (or a public link to a file) through the
// running client.
//
//   zemo-share [--] PATH...     the first path is shared
//   zemo-share --first-run      puts the menu entries into the user's file
//                               managers and exits (no log)
//
// One request per run: the first path is read, handed to the client (which
// is started when it does not run; it takes the action at launch), and the
// program exits 0, also when there was nothing to share. Its lines go to
// the client's log folder with the prefix "ZemoShare".
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/zm-client-actions.h"
#include "platform/zm-sys-text.h"
#include "portable/files/tav-folder-make.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo-share/zm-share-request.h"
#include "programs/zemo/zm-client.h"

namespace {

using CStr = TAV::CStringT<char>;

// Where the menu entries' templates are: the installed share folder, or
// the source tree of a build.
std::string TemplatesFolder() {
  const CStr sResources = ZmResourceFolder();
  const std::string s = std::string(sResources.GetRawString()) + "/file-managers";
  if (!sResources.IsEmpty() && access(s.c_str(), F_OK) == 0) return s;
#ifdef ZEMO_SHARE_TEMPLATES
  return ZEMO_SHARE_TEMPLATES;
#else
  return s;
#endif
}

// The client beside this program, else "zemo" on the PATH.
std::string ClientExe() {
  char sz[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
  if (n <= 0) return "";
  std::string s(sz, static_cast<size_t>(n));
  s = s.substr(0, s.rfind('/') + 1) + "zemo";
  return access(s.c_str(), X_OK) == 0 ? s : "";
}

int FirstRun() {
  std::string sErr;
  if (ZmShareInstallMenus(TemplatesFolder(), ZmShareUserFoldersFromEnv(), sErr)) return 0;
  fprintf(stderr, "zemo-share: %s\n", sErr.c_str());
  return 0;
}

void Log(const std::string& s) { g_lf.WriteDateLogA(s.c_str()); }

// Asks the client; the relay answers at once, so no wait is needed.
void PerformClientAction(const std::string& sAction, const std::string& sPath) {
  Log("=== sharewithzemo: Call Zemo Client to perform action " + sAction + " for URL " + sPath +
      " \n");
  TavTermErr err;
  CStr sErr;
  if (!ZmCallClientToPerformAction(sAction, {{"url", sPath}}, ZmClientProfileFolder().GetRawString(),
                                   ClientExe(), err, sErr))
    Log("=== sharewithzemo: Call Zemo Client to perform action " + sAction +
        ", an error occurred " + sErr.GetRawString() + "\n");
  Log("=== sharewithzemo: Terminate in completion handler\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (ZmShareIsFirstRun(args)) return FirstRun();
  const CStr sLogs = ZmClientLogFolder();
  TavTermErr err;
  CStr sErr;
  if (!QzCreateFolderPath(sLogs, 0x800001ED, err, sErr) && err != TavTErr_AlreadyExists) return 0;
  g_lf.m_pLogFile->SetLogPrefix("ZemoShare");
  g_lf.m_pLogFile->SetLogFolder(sLogs, true);
  Log("=== sharewithzemo: App launched.\n");
  char szCwd[PATH_MAX];
  const std::string sCwd = getcwd(szCwd, sizeof szCwd) != nullptr ? szCwd : "/";
  ZemoInterprocessSharingData data;
  if (!ZmShareReadRequest(ZmSharePaths(args), sCwd, data)) {
    Log("=== sharewithzemo: No folder path for sharing passed, terminate.\n");
    return 0;
  }
  std::string sAction, sPath;
  ZmShareAction(data, sAction, sPath);
  PerformClientAction(sAction, sPath);
  return 0;
}
