// qz-fs-limiter.h: which file systems and folders a file service may
// reach, and the master encryption of the secrets that pass through it.
//
// `FileSystemLimiter` allows every URL until it is limited. Two limits:
//  - by kind (`LimitFileSystems`): only URLs whose prefix (scheme with
//    "://", case ignored) is in the set; "File System %s is disabled";
//  - by local folder (`LimitLocalFolders`): a "file://" URL only at or
//    below one of the given folders, compared after both sides are
//    resolved to real paths (links followed), so that a session reaches
//    only what its server user was granted and not the whole disk of a
//    daemon that runs as root: "Folder %s is not shared with this user".
//    Given an empty list, every local folder is refused;
//  - read-only (`SetReadOnly`): the service's methods that write (new
//    folders, uploads, deletions) fail with kind 7, "read-only access".
//
// `QzMasterEncryptionHandler` holds the key derived from a master password
// (aes256-cbc, 32-byte key, 16-byte IV): secrets come in from a client and
// go out to it only in that master-encrypted form; inside the process they
// are in the garbled in-memory form the file systems use. The password is
// forgotten once the key is made; nothing of the key is logged.
//
//   FileSystemLimiter lim;
//   lim.LimitFileSystems({"file://", "smbd://"});
//   lim.LimitLocalFolders({"/srv/share"});
//   if (!lim.IsAllowed(url, err, sErr) || !lim.IsFolderAllowed(url, err, sErr)) ...
//
// Thread-safety: the limiter is set up before its service is published and
// only read afterwards; the handler serialises its key derivation.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "filesys/qz-connect-info.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

class FileSystemLimiter {
 public:
  // Turns the kind limit on with a copy of `prefixes` (any case).
  void LimitFileSystems(const std::vector<TAV::CStringT<char>>& prefixes);
  // Turns the folder limit on with the local folders (absolute paths).
  void LimitLocalFolders(const std::vector<TAV::CStringT<char>>& folders);

  // The kind limit. Kind 6 on refusal; no JSON-RPC code is set.
  bool IsAllowed(const TAV::CStringT<char>& sUrl, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // The folder limit, for "file://" URLs only (others pass). Kind 7 on
  // refusal.
  bool IsFolderAllowed(const TAV::CStringT<char>& sUrl, TavTermErr& err,
                       TAV::CStringT<char>& sErr) const;
  bool LimitsFolders() const { return m_bFolders; }
  void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
  // False with kind 7 and "read-only access" when read-only.
  bool IsWriteAllowed(TavTermErr& err, TAV::CStringT<char>& sErr) const;

 private:
  bool m_bLimit = false;
  std::set<std::string> m_prefixes;  // lower case
  bool m_bFolders = false;
  std::vector<TAV::CStringT<char>> m_folders;  // as given
  bool m_bReadOnly = false;
};

class QzMasterEncryptionHandler {
 public:
  explicit QzMasterEncryptionHandler(const TAV::CStringT<char>& sMasterPassword)
      : m_sPassword(sMasterPassword) {}
  QzMasterEncryptionHandler(const QzMasterEncryptionHandler&) = delete;
  QzMasterEncryptionHandler& operator=(const QzMasterEncryptionHandler&) = delete;

  // Derives the key once; -32603 and "cipher initialization failed".
  bool Init(int32_t& nCode, TavTermErr& err, TAV::CStringT<char>& sErr);
  // A connection from a client: only its master-encrypted secrets count
  // (the garbled and locally saved password and tokens are dropped); they
  // become the garbled form. -32602, "failed to decrypt connectoid: ".
  bool DecryptInConn(QzConnectInfo& conn, int32_t& nCode, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  // The same for folder options: "failed to decrypt folder options: ".
  bool DecryptInFolderOpts(QzFolderOptionsFS& opts, int32_t& nCode, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
  // A connection to a client: master-encrypted secrets only.
  bool EncryptOutConn(QzConnectInfo& conn, int32_t& nCode, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
  bool EncryptOutFolderOpts(QzFolderOptionsFS& opts, int32_t& nCode, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

 private:
  TAV::CStringT<char> m_sPassword;
  TAV::CTavArray<unsigned char> m_key, m_iv;
  QzAutoCriticalSection m_lock{"QzMasterEncryptionHandler"};
};
