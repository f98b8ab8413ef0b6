// smtp-peer.h: the recording SMTP server of the mail tests (smtp-peer.py
// beside this file, on python3-aiosmtpd) as a child process on a
// kernel-chosen loopback port, with a self-signed certificate for
// "localhost", its command transcript and its Maildir.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

inline std::string PeerScript() {
  return std::filesystem::path(__FILE__).parent_path().string() + "/smtp-peer.py";
}

inline bool HavePeer() {
  return HaveProgram("/usr/bin/python3") && HaveProgram("/usr/bin/openssl") &&
         RunToEnd({"/usr/bin/python3", "-c", "import aiosmtpd"});
}

// A self-signed certificate for "localhost" in `dir` (cert.pem, key.pem).
inline bool MakeCert(const CTempDir& dir) {
  return RunToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   dir.File("key.pem"), "-out", dir.File("cert.pem"), "-subj", "/CN=localhost",
                   "-addext", "subjectAltName=DNS:localhost", "-days", "2"});
}

class CSmtpPeer {
 public:
  bool Start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"/usr/bin/python3",
                                     PeerScript(),
                                     "--port-file",
                                     m_dir.File("port"),
                                     "--transcript",
                                     m_dir.File("transcript"),
                                     "--maildir",
                                     m_dir.File("maildir"),
                                     "--cert",
                                     m_dir.File("cert.pem"),
                                     "--key",
                                     m_dir.File("key.pem")};
    args.insert(args.end(), extra.begin(), extra.end());
    return MakeCert(m_dir) && m_peer.Start(args, m_nPort, m_dir.File("port"));
  }
  int Port() const { return m_nPort; }
  std::string Cert() const { return m_dir.File("cert.pem"); }
  // The command lines received so far, one per line.
  std::string Transcript() const {
    std::ifstream f(m_dir.File("transcript"));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The paths of the mails accepted so far.
  std::vector<std::string> MailFiles() const {
    std::vector<std::string> v;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.File("maildir/new"), ec))
      v.push_back(e.path().string());
    return v;
  }
  std::string Dir() const { return m_dir.Path(); }
  std::string Mails() const {
    std::stringstream ss;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.File("maildir/new"), ec)) {
      std::ifstream f(e.path());
      ss << f.rdbuf() << "\n";
    }
    return ss.str();
  }

 private:
  CTempDir m_dir;
  CPeerProcess m_peer;
  int m_nPort = 0;
};

}  // namespace zemo::test
