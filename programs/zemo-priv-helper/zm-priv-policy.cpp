// zm-priv-policy.cpp: the helper's checks and its log (zm-priv-policy.h).
#include "programs/zemo-priv-helper/zm-priv-policy.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// ZmPrivParentTrusted compares these with the whole file name, so "zemo-server2" does not match
// "zemo-server".
const char* const kProductPrograms[] = {"zemo", "zemo-server", "zemo-explorer", "zemo-share"};
const char* const kSystemctlWords[] = {"start",     "stop",    "restart",
                                       "enable",    "disable", "daemon-reload",
                                       "is-active", "--quiet", "--no-block"};

#ifdef ZEMO_PRIV_HELPER_TEST_SEAMS
// A variable set to an empty string counts as unset, so callers then use their fixed default.
const char* Seam(const char* pszName) {
  const char* p = getenv(pszName);
  return p != nullptr && p[0] != 0 ? p : nullptr;
}
#else
const char* Seam(const char*) { return nullptr; }
#endif

std::string ReadLink(const std::string& s) {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // failure gives an empty string, which ZmPrivParentTrusted refuses.
  const ssize_t n = readlink(s.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Resolves every link and needs the whole path to exist. An empty result is the only sign of
// failure, so callers test for it.
std::string RealPath(const std::string& s) {
  char buf[PATH_MAX];
  return realpath(s.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

std::string Dir(const std::string& s) {
  const size_t n = s.find_last_of('/');
  // Never returns an empty string: "/usr/bin/zemo" gives "/usr/bin", while "/zemo" and a name
  // without a slash both give "/".
  return n == std::string::npos || n == 0 ? "/" : s.substr(0, n);
}

std::string Base(const std::string& s) {
  const size_t n = s.find_last_of('/');
  return n == std::string::npos ? s : s.substr(n + 1);
}

bool Inside(const std::string& sPath, const std::string& sRoot, bool bRootItself) {
  // A home or root that could not be resolved arrives here empty. Without this test an empty root
  // would be a prefix of every absolute path.
  if (sRoot.empty() || sRoot == "/") return false;
  if (sPath == sRoot) return bRootItself;
  // The slash after the prefix keeps out neighbours with a longer name: for the root "/home/ann",
  // the path "/home/anna/x" has 'a' at index 9 and is refused.
  return sPath.size() > sRoot.size() && sPath.compare(0, sRoot.size(), sRoot) == 0 &&
         sPath[sRoot.size()] == '/';
}

// "zemo" or "zemo-<a-z0-9.->" + ".service".
bool ProductUnitName(const std::string& s) {
  const std::string sEnd = ".service";
  // The suffix has 8 characters, so at least 12 are required, exactly the length of
  // "zemo.service". This leaves a stem of four or more characters for the comparisons below.
  if (s.size() <= sEnd.size() + 3 || s.compare(0, 4, "zemo") != 0) return false;
  if (s.compare(s.size() - sEnd.size(), sEnd.size(), sEnd) != 0) return false;
  const std::string sStem = s.substr(0, s.size() - sEnd.size());
  if (sStem != "zemo" && sStem.compare(0, 5, "zemo-") != 0) return false;
  for (char c : sStem) {
    // The narrow character set also shuts out '/', '*', '?' and '[', so neither a path nor a
    // pattern that systemctl would expand to other units gets through.
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  }
  return true;
}

std::string HomeOf(uid_t uid) {
  passwd pw{};
  passwd* pFound = nullptr;
  char buf[16384];
  // An unknown uid is reported as success with a null result, hence both tests. The entry's
  // strings live in buf, so the home is copied into the returned string.
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &pFound) != 0 || pFound == nullptr) return "";
  return pw.pw_dir != nullptr ? pw.pw_dir : "";
}

std::vector<std::string> ProductRoots() {
  std::vector<std::string> roots = {"/var/lib/zemo", "/var/log/zemo"};
  if (const char* p = Seam("ZEMO_PRIV_HELPER_DATA")) roots.push_back(RealPath(p));
  if (const char* p = Seam("ZEMO_PRIV_HELPER_ROOTS")) {
    std::string s = p;
    // For "/a:/b" the pieces end at 2 and 5, and b moves from 1 past each colon to 6, which ends
    // the loop. Empty pieces and folders that do not exist resolve to nothing and are dropped.
    for (size_t b = 0; b <= s.size();) {
      size_t e = s.find(':', b);
      if (e == std::string::npos) e = s.size();
      const std::string sRoot = RealPath(s.substr(b, e - b));
      if (!sRoot.empty()) roots.push_back(sRoot);
      b = e + 1;
    }
  }
  return roots;
}

}  // namespace

std::string ZmPrivDataFolder() {
  if (const char* p = Seam("ZEMO_PRIV_HELPER_DATA")) return p;
  return "/var/lib/zemo";
}
std::string ZmPrivServerFolder() { return ZmPrivDataFolder() + "/server"; }
std::string ZmPrivSystemctl() {
  if (const char* p = Seam("ZEMO_PRIV_HELPER_SYSTEMCTL")) return p;
  return "/usr/bin/systemctl";
}

bool ZmPrivParentTrusted(const std::string& sExe, const std::string& sSelfExe) {
  if (sExe.empty() || sExe[0] != '/') return false;
  if (const char* p = Seam("ZEMO_PRIV_HELPER_PARENT")) {
    if (sExe == RealPath(p)) return true;
  }
  const std::string sName = Base(sExe), sDir = Dir(sExe);
  bool bProduct = false;
  for (const char* psz : kProductPrograms) bProduct = bProduct || sName == psz;
  if (!bProduct) return false;
  if (sDir == "/usr/bin" || sDir == "/usr/lib/zemo") return true;
  // Beside the helper, or in the program's own folder of the same build
  // tree (<tree>/programs/<name>/<name>).
  const std::string sSelfDir = Dir(sSelfExe);
  if (!sSelfDir.empty() && sDir == sSelfDir) return true;
  // With the helper's folder at /t/programs/zemo-priv-helper, this accepts
  // /t/programs/zemo-server/zemo-server: the parent's folder must carry the parent's own name.
  return sDir == Dir(sSelfDir) + "/" + sName;
}

bool ZmPrivReadCaller(ZmPrivCaller& caller, std::string& sWhy) {
  caller = ZmPrivCaller{};
  caller.sParentExe = ReadLink("/proc/" + std::to_string(getppid()) + "/exe");
  const std::string sSelf = ReadLink("/proc/self/exe");
  // The mere presence of PKEXEC_UID decides the branch. If its value is malformed, the uid stays
  // -1 and SUDO_USER is not consulted.
  if (const char* p = getenv("PKEXEC_UID")) {
    char* pEnd = nullptr;
    const unsigned long n = strtoul(p, &pEnd, 10);
    // The whole value must be a number: "1000x" stops at the 'x' and names no caller.
    if (p[0] != 0 && *pEnd == 0) caller.uid = static_cast<uid_t>(n);
  } else if (getuid() == 0) {
    // Started by a root process without pkexec: that process may say for
    // whom it works.
    if (const char* pszSudo = getenv("SUDO_USER")) {
      if (const passwd* pw = getpwnam(pszSudo)) caller.uid = pw->pw_uid;
    }
  }
  // For root, or with no caller, sHome stays empty. Inside refuses an empty root, so no home
  // folder is open to them.
  if (caller.uid != static_cast<uid_t>(-1) && caller.uid != 0) {
    caller.sHome = RealPath(HomeOf(caller.uid));
  }
  if (const char* p = Seam("ZEMO_PRIV_HELPER_HOME")) caller.sHome = RealPath(p);
  // Checked last, so the caller is already filled in on a refusal and ZmPrivLog can still print
  // the uid and the parent.
  if (!ZmPrivParentTrusted(caller.sParentExe, sSelf)) {
    sWhy = "not started by a program of the product: " +
           (caller.sParentExe.empty() ? std::string("(unknown)") : caller.sParentExe);
    return false;
  }
  return true;
}

bool ZmPrivCheckPath(const ZmPrivCaller& caller, const std::string& sPath, bool bInHomeOnly,
                     std::string& sSafe, std::string& sWhy) {
  sSafe.clear();
  if (sPath.empty() || sPath[0] != '/') {
    sWhy = "not an absolute path: " + sPath;
    return false;
  }
  std::vector<std::string> parts;
  // Empty pieces are dropped, so "/a//b/" gives "a" and "b". Dot parts are refused because the
  // tail is later appended as plain text, where ".." could lead out of the folder that was
  // checked.
  for (size_t b = 1; b <= sPath.size();) {
    size_t e = sPath.find('/', b);
    if (e == std::string::npos) e = sPath.size();
    const std::string s = sPath.substr(b, e - b);
    if (s == "." || s == "..") {
      sWhy = "a path with \".\" or \"..\": " + sPath;
      return false;
    }
    if (!s.empty()) parts.push_back(s);
    b = e + 1;
  }
  if (parts.empty()) {
    sWhy = "the root folder";
    return false;
  }
  // The longest folder above the item that exists, resolved; the parts
  // below it do not exist, so no link hides among them.
  size_t nKnown = parts.size() - 1;
  std::string sReal;
  for (;;) {
    std::string sPrefix;
    for (size_t i = 0; i < nKnown; i++) sPrefix += "/" + parts[i];
    sReal = RealPath(sPrefix.empty() ? "/" : sPrefix);
    if (!sReal.empty() || nKnown == 0) break;
    nKnown--;
  }
  if (sReal.empty()) {
    sWhy = "cannot resolve " + sPath;
    return false;
  }
  // Avoids a double slash when the parts are appended: "/etc" would otherwise become "//etc" and
  // match no root.
  if (sReal == "/") sReal.clear();
  for (size_t i = nKnown; i < parts.size(); i++) sReal += "/" + parts[i];
  // The home folder itself is refused and only what lies below it is accepted, whereas the
  // product's roots may be named themselves.
  bool bOk = Inside(sReal, caller.sHome, false);
  if (!bInHomeOnly) {
    for (const std::string& sRoot : ProductRoots()) bOk = bOk || Inside(sReal, sRoot, true);
    // The unit file must lie directly in this folder; something inside a "zemo.service.d" folder
    // does not match.
    bOk = bOk || (Dir(sReal) == "/etc/systemd/system" && ProductUnitName(Base(sReal)));
  }
  if (!bOk) {
    sWhy = "outside the product's folders and the user's home: " + sPath;
    return false;
  }
  // Callers must act on sSafe, not on sPath, since the checks were made on the resolved form.
  sSafe = sReal;
  return true;
}

bool ZmPrivRealUser(uid_t uid) {
  passwd pw{};
  passwd* pFound = nullptr;
  char buf[16384];
  // (uid_t)-1 means "leave unchanged" to chown and "no caller" here, so it is refused before the
  // lookup.
  return uid != static_cast<uid_t>(-1) && getpwuid_r(uid, &pw, buf, sizeof buf, &pFound) == 0 &&
         pFound != nullptr;
}

bool ZmPrivRealGroup(gid_t gid) {
  group gr{};
  group* pFound = nullptr;
  char buf[16384];
  // An entry too large for the buffer makes the lookup fail, and the group is then treated as
  // unknown.
  return gid != static_cast<gid_t>(-1) && getgrgid_r(gid, &gr, buf, sizeof buf, &pFound) == 0 &&
         pFound != nullptr;
}

// On success args is rewritten into the command to run, so the caller must use it as it stands
// afterwards. The program is matched by its full path; a bare "systemctl" is refused.
bool ZmPrivProgramAllowed(const ZmPrivCaller& caller, std::vector<std::string>& args,
                          std::string& sWhy) {
  if (args.empty()) {
    sWhy = "no program";
    return false;
  }
  if (args[0] == "/usr/bin/systemctl" || args[0] == "/bin/systemctl") {
    // The product's own units, with the verbs its programs use.
    bool bUnit = false;
    for (size_t i = 1; i < args.size(); i++) {
      bool bWord = false;
      for (const char* psz : kSystemctlWords) bWord = bWord || args[i] == psz;
      const bool bOurs = ProductUnitName(args[i]);
      if (!bWord && !bOurs) {
        sWhy = "systemctl argument refused: " + args[i];
        return false;
      }
      // daemon-reload takes no unit, so it satisfies the requirement by itself, while "start" or
      // "--quiet" alone does not.
      bUnit = bUnit || bOurs || args[i] == "daemon-reload";
    }
    if (!bUnit) {
      sWhy = "systemctl without a unit of the product";
      return false;
    }
    args[0] = ZmPrivSystemctl();
    return true;
  }
  if (args[0] == "/usr/bin/touch" || args[0] == "/bin/touch") {
    std::string sSafe;
    if (args.size() != 3 || args[1] != "--") {
      sWhy = "touch takes \"--\" and one path";
      return false;
    }
    if (!ZmPrivCheckPath(caller, args[2], false, sSafe, sWhy)) return false;
    // The resolved path replaces the requested one, so touch acts on the path that was checked.
    args = {"/usr/bin/touch", "--", sSafe};
    return true;
  }
  sWhy = "program not allowed: " + args[0];
  return false;
}

void ZmPrivLog(const ZmPrivCaller& caller, const std::vector<std::string>& request,
               const std::string& sVerdict) {
  std::string sFile = "/var/log/zemo/zemo-priv-helper.log";
  if (const char* p = Seam("ZEMO_PRIV_HELPER_LOG")) {
    sFile = p;
  } else {
    // The result is ignored because the folder usually exists already; the open below decides
    // whether logging is possible.
    mkdir("/var/log/zemo", 0755);
  }
  // O_NOFOLLOW refuses a link in the log file's place. The mode applies only when the file is
  // created.
  const int fd = open(sFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Logging is best effort: a failure here is not reported and does not alter the verdict.
  if (fd < 0) return;
  char szTime[32] = {};
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  strftime(szTime, sizeof szTime, "%Y-%m-%d %H:%M:%S", &local);
  std::string s =
      std::string(szTime) + " pid=" + std::to_string(getpid()) + " uid=" +
      (caller.uid == static_cast<uid_t>(-1) ? std::string("-") : std::to_string(caller.uid)) +
      " parent=" + (caller.sParentExe.empty() ? "-" : caller.sParentExe) + " " + sVerdict + ":";
  for (const std::string& w : request) {
    s += " \"";
    for (unsigned char c : w) {
      // Escaping keeps a request word on its line and within its quotes: a newline is written as
      // \x0a. Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable; c must be unsigned
      // for that comparison.
      if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
        char sz[8];
        snprintf(sz, sizeof sz, "\\x%02x", c);
        s += sz;
      } else {
        s += static_cast<char>(c);
      }
    }
    s += "\"";
  }
  s += "\n";
  // The whole line goes out in one appending write, so lines of helpers running at the same time
  // do not interleave piece by piece.
  const ssize_t n = write(fd, s.data(), s.size());
  (void)n;
  close(fd);
}
