// zm-priv-policy.h: what the privileged helper agrees to do, and its log.
//
// The helper runs as root for whoever reached it (through pkexec, or a root
// process of the product), so every request is checked before anything is
// done:
//
// - the parent (the process that started the helper; pkexec replaces
//   itself with the helper, so under pkexec it is the asking program) must
//   be one of the product's own programs: "zemo", "zemo-server",
//   "zemo-explorer", "zemo-share" in /usr/bin or /usr/lib/zemo, or beside
//   the helper in the same build tree (`ZmPrivParentTrusted`);
// - a program to run comes only from a fixed list with fixed forms of its
//   arguments (`ZmPrivProgramAllowed`): systemctl on the product's own
//   units, touch on an allowed path;
// - a path must be absolute, free of "." and ".." parts, and (its folder
//   resolved, the item itself never followed) inside the product's folders
//   (/var/lib/zemo, /var/log/zemo, the product's unit files in
//   /etc/systemd/system) or inside the calling user's home
//   (`ZmPrivCheckPath`);
// - a user or group id must name an account or group of this computer;
// - a mode never carries the set-user-id or set-group-id bits.
//
// The calling user is the one pkexec names (PKEXEC_UID); a root parent
// without pkexec may name one with SUDO_USER. Without one, only the
// product's folders are allowed.
//
// Every request is logged, with its verdict, to
// /var/log/zemo/zemo-priv-helper.log (root's, mode 0600).
//
// Test builds (ZEMO_PRIV_HELPER_TEST_SEAMS) also read ZEMO_PRIV_HELPER_LOG
// (the log file), ZEMO_PRIV_HELPER_PARENT (one more trusted parent),
// ZEMO_PRIV_HELPER_ROOTS (more product folders, ":"-separated) and
// ZEMO_PRIV_HELPER_SYSTEMCTL (the systemctl to run), ZEMO_PRIV_HELPER_DATA
// (in place of /var/lib/zemo), ZEMO_PRIV_HELPER_HOME (the caller's home) and, for the update,
// ZEMO_PRIV_HELPER_APT, ZEMO_PRIV_HELPER_GPGV, ZEMO_PRIV_HELPER_DPKG_DEB, ZEMO_PRIV_HELPER_DPKG and
// ZEMO_PRIV_HELPER_DPKG_QUERY (the tools run). pkexec hands none of them on, so even there they
// come only from a root parent.
//
// Thread-safety: the helper is single-threaded; so are these.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The calling user (uid (uid_t)-1 when none) and their home.
struct ZmPrivCaller {
  uid_t uid = static_cast<uid_t>(-1);
  std::string sHome;
  std::string sParentExe;  // what /proc/<ppid>/exe names
};

// Reads the caller from the environment and /proc; false (with the reason)
// when the parent is no program of the product.
bool ZmPrivReadCaller(ZmPrivCaller& caller, std::string& sWhy);
bool ZmPrivParentTrusted(const std::string& sExe, const std::string& sSelfExe);

// `sPath` made safe to act on: its folder resolved (no link left in it),
// then checked to be inside an allowed place. The item itself is never
// resolved (the operations do not follow it). `bInHomeOnly`: the calling
// user's home alone.
bool ZmPrivCheckPath(const ZmPrivCaller& caller, const std::string& sPath, bool bInHomeOnly,
                     std::string& sSafe, std::string& sWhy);
bool ZmPrivRealUser(uid_t uid);
bool ZmPrivRealGroup(gid_t gid);
// A program run (`args[0]` the program); false with the reason.
bool ZmPrivProgramAllowed(const ZmPrivCaller& caller, std::vector<std::string>& args,
                          std::string& sWhy);

// The product's folders and files.
std::string ZmPrivDataFolder();    // /var/lib/zemo
std::string ZmPrivServerFolder();  // /var/lib/zemo/server
std::string ZmPrivSystemctl();     // /usr/bin/systemctl

// One line of the log: the request and its verdict.
void ZmPrivLog(const ZmPrivCaller& caller, const std::vector<std::string>& request,
               const std::string& sVerdict);
