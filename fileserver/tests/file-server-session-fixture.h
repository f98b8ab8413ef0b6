// file-server-session-fixture.h: the file-server session end to end for the
// tests. An HTTPS server of our own (a self-signed certificate made with
// openssl; plain HTTP when openssl is missing) runs on a kernel-chosen
// loopback port and hands every request, after `QzGetNormalizeUrlVerb`, to
// one `QzFileServerSession` over a home file system whose one target
// "docs" is the folder "root" of a temporary folder; beside it lies
// "outside" with a secret file and a link "root/out" to it. Requests are
// posted by curl as raw transactions (POST "/" + verb, the path escaped in
// "uri", the verb's headers, the body from a file), so the wire form is
// checked by a peer that is not ours.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-tls-server-params.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using CStr = TAV::CStringT<char>;

inline std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
inline CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// One reply as curl saw it.
struct CQztpReply {
  int nStatus = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string sBody;
  std::string Header(const std::string& sName) const {
    auto it = headers.find(sName);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string Reason() const { return Header("reason"); }
  std::string Kind() const { return Header("x-tav-err"); }
};

using CHeaderList = std::vector<std::pair<std::string, std::string>>;

class FileServerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Posts one transaction; `sPath` is escaped into "uri" unless empty.
  CQztpReply Post(const std::string& sVerb, const std::string& sPath,
                  const CHeaderList& headers = {}, const std::string& sBody = "");
  std::string ReadFile(const std::string& sName) const;

  CTempDir m_dir;
  QzFileServerSession m_session;
  QzServAccount m_account;
  QzServerSettingsAndUsers m_server;
  std::mutex m_mutex;  // the transaction entry's order: one verb at a time

 private:
  void StartServer();

  TavServerTreeRoot m_root;
  TavSSLserverParams m_tls;
  bool m_bTls = false;
  int m_nPort = 0;
  int m_nCall = 0;
};

}  // namespace zemo::test
