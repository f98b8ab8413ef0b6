// zm-permissions.h: `PermissionsManager`, the one object per process
// through which a program gets administrator rights and does the file
// operations its user may not do; `CUserScope`, a thread's file-system
// identity switched to another user for a while.
//
// The served user is the process's real user; as root the user named by
// SUDO_USER, else by PKEXEC_UID, else the active user of seat0 (logind).
// Without one (or when that is root) there is no manager.
//
// Administrator rights come from one helper program (zemo-priv-helper) run
// through pkexec, so polkit decides and shows its own dialog (the prompt
// texts are not passed: polkit's are shown). The running helper is the
// held authorisation: it is reused by every later request until
// `resetAuth` ends it. pkexec's exit 126 (the dialog was dismissed) sets
// the cancel flag, any other refusal the failure text. With `noUI` no
// helper is ever started. A process that already runs as root starts the
// helper directly.
//
// Every file operation is first tried with the process's own rights and
// handed to the helper only when that fails (and `noUI` is off); both do
// it with the same system calls (zm-priv-ops.h), never following a link
// they did not make. A privileged run of a program gives its own wait
// status (the helper waits for that child only).
//
// Thread-safety: the manager guards its state with a lock; the operations
// block the calling thread while the dialog shows or the helper works.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "portable/core/tav-string.h"

// The connection to a running helper: the held authorisation.
class CPrivAuthorization;
using AuthorizationRef = CPrivAuthorization*;

class PermissionsManager {
 public:
  using WStr = TAV::CStringT<char16_t>;

  // The manager, made on first use; null when there is no served user
  // (tried again on the next call).
  static PermissionsManager* getInstance();
  ~PermissionsManager();

  // The helper program started for rights (tests set it; empty restores
  // "zemo-priv-helper" beside the executable, else
  // /usr/lib/zemo/zemo-priv-helper, where the package installs it).
  static void SetHelperPath(const std::string& sPath);

  WStr userApplicationSupportFolder() const;  // home + "/.local/share"
  // The held authorisation, or null when cancelled or refused.
  AuthorizationRef getAuthorizationWithMessage(const WStr& sPrompt);
  AuthorizationRef getDaemonAuthorizationWithMessage(const WStr& sPrompt);
  // Ends the helper (when one runs), clears `g_bElevated` then, and always
  // the cancel flag.
  void resetAuth();

  bool cancel() const;
  void setCancel(bool b);
  bool noUI() const;
  void setNoUI(bool b);
  WStr currentError() const;
  WStr getError() const { return currentError(); }
  void setCurrentError(const WStr& s);
  WStr currentUser() const;
  WStr homeDirectory() const;
  uid_t userID() const { return m_uid; }
  gid_t groupID() const { return m_gid; }

  // File operations (true on success; `currentError` where a text is set).
  bool createDirectoryAtPath(const WStr& sPath, const WStr& sPrompt);
  bool createDirectoryWithFixedPermisions(const WStr& sPath, const WStr& sPrompt);
  bool createDirectoriesWithFixedPermissions(const std::vector<WStr>* pPaths, const WStr& sPrompt);
  bool createFileWithFixedPermissions(const WStr& sPath, const WStr& sPrompt);
  bool createFilesWithFixedPermissions(const std::vector<WStr>* pPaths, const WStr& sPrompt);
  // "Open to all" is 01777: everyone may add, nobody remove another's.
  bool createDirectoryInSystemDomain(const WStr& sPath, bool bFixOwner, bool bFixMode,
                                     const WStr& sPrompt);
  // Path to (fix owner, fix mode).
  bool createDirectoriesInSystemDomain(const std::map<WStr, std::pair<bool, bool>>* pDirs,
                                       const WStr& sPrompt);
  bool movePath(const WStr& sSrc, const WStr& sDst, bool bCopyOnly, const WStr& sPrompt);
  bool copyItemAtPath(const WStr& sSrc, const WStr& sDst, const WStr& sPrompt);
  bool moveItemAtPath(const WStr& sSrc, const WStr& sDst, const WStr& sPrompt);
  bool removeItemAtPath(const WStr& sPath, const WStr& sPrompt);
  bool createSymbolicLinkAtPath(const WStr& sLink, const WStr& sDest, const WStr& sPrompt);
  bool setFileUID(uid_t uid, gid_t gid, const char* pszPath, const WStr& sPrompt);
  bool setPermissionsforPath(const WStr& sPath, bool bIsDir, const WStr& sPrompt);
  bool changeOwner(const char* pszOwner, const WStr& sFile);
  bool changeGroup(const char* pszGroup, const WStr& sFile);
  bool changeMode(const char* pszMode, const WStr& sFile);
  bool changeModeRecursively(const char* pszMode, const WStr& sDir);
  bool changeOwnerRecursively(const char* pszOwner, const WStr& sDir);
  bool removeXAttrRecursivelyForDirectory(const WStr& sDir, const WStr& sPrompt);

 private:
  PermissionsManager() = default;
  bool Init();
  // One helper request (the held authorisation, null: fails).
  bool Request(AuthorizationRef pAuth, const std::vector<std::string>& items, int& nStatus);
  AuthorizationRef Authorize();

  // Held for as long as a helper starts (the polkit dialog included), so
  // one start runs at a time; m_lock guards the state below and is never
  // held across the dialog, so the state stays readable meanwhile.
  std::mutex m_startLock;
  mutable std::mutex m_lock;
  std::unique_ptr<CPrivAuthorization> m_pAuth;
  bool m_bCancel = false;
  bool m_bNoUI = false;
  WStr m_sCurrentError;
  WStr m_sCurrentUser;
  WStr m_sHomeDirectory;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
};

// Runs `pszTool` (absolute) with `args` through the helper of `pAuth` and
// waits for it: the start's errno when it could not run (or -1 without a
// helper), else its raw wait status (0 only for exit status 0).
int AuthorizationExecuteWithPrivilegesAndWait(AuthorizationRef pAuth, const char* pszTool,
                                              unsigned nOptions,
                                              const std::vector<std::string>& args);

// While active, the calling thread's file-system user and group are the
// named user's (setfsgid, then setfsuid; back in the reverse order). An
// unknown user leaves the scope inert.
class CUserScope {
 public:
  // `pszUser` null: the manager's served user.
  explicit CUserScope(const char* pszUser, bool bScopeNow);
  ~CUserScope() { UnScope(); }
  CUserScope(const CUserScope&) = delete;
  CUserScope& operator=(const CUserScope&) = delete;
  void Scope();
  void UnScope();
  bool IsActive() const { return m_bActive; }

 private:
  uid_t m_uidTarget = 0;
  gid_t m_gidTarget = 0;
  uid_t m_uidSaved = 0;
  gid_t m_gidSaved = 0;
  bool m_bValid = false;
  bool m_bActive = false;
};
