// sftp-fixture.h: the test sshd of the SFTP tests, shared by the whole
// test program, and file systems connected through it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backends/sftp/sftp-file-sys.h"
#include "testsupport/sshd-peer.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using SftpStr = TAV::CStringT<char>;

inline std::string SfS(const SftpStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

struct CSftpPeer {
  CTempDir dir;
  CSshdPeer peer{dir.Path()};
  std::string sProblem;
  bool bUp = false;
  CSftpPeer() { bUp = peer.Start(sProblem); }
};

// The one peer, started on first use; null (with the reason) when sshd
// cannot run here.
inline CSftpPeer* SftpPeer() {
  static std::unique_ptr<CSftpPeer> s_p(new CSftpPeer);
  return s_p->bUp ? s_p.get() : nullptr;
}

inline std::string SftpPeerProblem() {
  return CSshdPeer::Unavailable().empty() ? "the test sshd did not start"
                                          : CSshdPeer::Unavailable();
}

// A file system on the peer whose "/" is the server's `sRoot`; host keys
// are accepted into a file of the peer's folder.
inline TavSftpFileSys* MakeSftp(const std::string& sRoot, const char* pszUser = "root",
                                const char* pszPassword = CSshdPeer::Password(),
                                TavTermErr* pErr = nullptr, SftpStr* pErr2 = nullptr) {
  CSftpPeer* p = SftpPeer();
  auto* pFs = new TavSftpFileSys;
  if (p == nullptr) return pFs;
  pFs->m_sshOptions.m_sKnownHostsFile = p->dir.File("known_hosts").c_str();
  pFs->m_sshOptions.m_pfnNewHostKey = [](const SftpStr&, int, const SftpStr&, const SftpStr&) {
    return true;
  };
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("sftp://127.0.0.1:" + std::to_string(p->peer.Port()) + sRoot).c_str();
  coords.conn.m_sUserIdA = pszUser;
  coords.conn.SetPwd(pszPassword);
  TavTermErr err;
  SftpStr sErr;
  if (!pFs->ConnectFS(coords, nullptr, err, sErr) && pErr == nullptr) {
    ADD_FAILURE() << SfS(sErr);
  }
  if (pErr != nullptr) *pErr = err;
  if (pErr2 != nullptr) *pErr2 = sErr;
  return pFs;
}

}  // namespace zemo::test
