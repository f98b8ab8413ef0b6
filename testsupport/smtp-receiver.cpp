// smtp-receiver.cpp: aiosmtpd as a test peer; see smtp-receiver.h.
#include "testsupport/smtp-receiver.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zemo::test {

// Runs aiosmtpd as a child process on a loopback port and reads back the mails it stored as files.
bool CSmtpReceiver::Available() {
  return HaveProgram("/usr/bin/python3") && RunToEnd({"/usr/bin/python3", "-c", "import aiosmtpd"});
}

bool CSmtpReceiver::Start() {
  m_nPort = FreeLoopbackPort();
  if (m_nPort <= 0) return false;
  return m_peer.Start({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l",
                       "127.0.0.1:" + std::to_string(m_nPort), "-c", "aiosmtpd.handlers.Mailbox",
                       m_dir.File("maildir")},
                      m_nPort);
}

std::string CSmtpReceiver::Mails() const {
  std::stringstream ss;
  std::error_code ec;
  // With the error code, a folder that does not exist yet gives an empty range instead of an
  // exception, so the result is "". Directory order is unspecified.
  for (const auto& e : std::filesystem::directory_iterator(m_dir.File("maildir/new"), ec)) {
    std::ifstream f(e.path());
    ss << f.rdbuf() << "\n";
  }
  return ss.str();
}

}  // namespace zemo::test
