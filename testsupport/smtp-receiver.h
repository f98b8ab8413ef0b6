// smtp-receiver.h: a real SMTP receiver for tests, python3-aiosmtpd on a
// kernel-chosen loopback port, writing every mail it accepts into a
// Maildir in a temporary folder.
//
// Not thread-safe; one test uses one receiver. Stopped by its destructor.
#pragma once

#include <string>

#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

class CSmtpReceiver {
 public:
  // True when /usr/bin/python3 with the aiosmtpd module is here.
  static bool Available();
  // Starts the receiver; false when it cannot start or does not accept.
  bool Start();
  int Port() const { return m_nPort; }
  // Every mail accepted so far, each followed by a blank line. A mail is
  // written before the receiver answers its end of data, so a sender
  // whose send returned has its mail here.
  std::string Mails() const;

 private:
  CTempDir m_dir;
  CPeerProcess m_peer;
  int m_nPort = 0;
};

}  // namespace zemo::test
