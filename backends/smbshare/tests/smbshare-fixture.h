// smbshare-fixture.h: the smbd peers of the SMB share file system's tests,
// shared by the whole test program, and file systems connected through
// them. Each peer serves "share" (its own folder), "root" (the whole disk,
// so that a test's temporary folder is reachable) and "rootro" (the same,
// read-only).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "backends/smbshare/tav-smb-file-sys.h"
#include "smb/tests/smbd-peer.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using SmbStr = TAV::CStringT<char>;

inline std::string SmS(const SmbStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The kinds of peer: plain, signing required, encryption required.
enum class ESmbdKind { Plain, Signed, Encrypted, Nt1 };

struct CSmbSharePeer {
  CTempDir dir;
  CSmbdPeer peer{dir.Path()};
  std::string sProblem;
  bool bUp = false;
  explicit CSmbSharePeer(ESmbdKind eKind) {
    peer.m_sExtraSections =
        "[root]\n  path = /\n  read only = no\n"
        "[rootro]\n  path = /\n  read only = yes\n";
    if (eKind == ESmbdKind::Signed) peer.m_sExtraGlobal = "  server signing = mandatory\n";
    if (eKind == ESmbdKind::Encrypted) peer.m_sExtraGlobal = "  server smb encrypt = required\n";
    if (eKind == ESmbdKind::Nt1) peer.m_sMinProtocol = peer.m_sMaxProtocol = "NT1";
    bUp = peer.Start(sProblem);
  }
};

// The peer of a kind, started on first use; null (with the reason in
// `sWhy`) when smbd cannot run here.
inline CSmbSharePeer* SmbPeer(ESmbdKind eKind = ESmbdKind::Plain, std::string* pWhy = nullptr) {
  static std::map<ESmbdKind, std::unique_ptr<CSmbSharePeer>> s_peers;
  auto& p = s_peers[eKind];
  if (!p) p = std::make_unique<CSmbSharePeer>(eKind);
  if (pWhy != nullptr) *pWhy = p->sProblem;
  return p->bUp ? p.get() : nullptr;
}

// The URL of a path of the peer ("/share/dir", "/root/tmp/x").
inline std::string SmbUrl(const CSmbSharePeer& p, const std::string& sPath) {
  return "smb://127.0.0.1:" + std::to_string(p.peer.Port()) + sPath;
}

// A file system connected to `sUrl` with the peer's user; the connect's
// error goes to `pErr`/`pErr2` when given, else fails the test.
inline TavSmbFileSys* MakeSmb(const CSmbSharePeer& p, const std::string& sUrl,
                              const char* pszPassword = nullptr, TavTermErr* pErr = nullptr,
                              SmbStr* pErr2 = nullptr) {
  auto* pFs = new TavSmbFileSys;
  pFs->m_client.m_nOperationRetryLimit = 2;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = sUrl.c_str();
  coords.conn.m_sUserIdA = p.peer.User().c_str();
  coords.conn.SetPwd(pszPassword ? pszPassword : p.peer.Password().c_str());
  TavTermErr err;
  SmbStr sErr;
  if (!pFs->ConnectFS(coords, nullptr, err, sErr) && pErr == nullptr) ADD_FAILURE() << SmS(sErr);
  if (pErr != nullptr) *pErr = err;
  if (pErr2 != nullptr) *pErr2 = sErr;
  return pFs;
}

}  // namespace zemo::test
