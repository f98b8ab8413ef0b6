// ard-standin.h: a stand-in for a server of Apple Remote Desktop
// authentication (RFB security type 30), which no Linux server speaks.
//
// It serves one connection on a kernel-chosen loopback port: the RFB 3.8
// version exchange, the security offer [30] (or the types given), the
// Diffie-Hellman parameters (generator 2, the 1024-bit prime of RFC 2409's
// second group, or a key length and prime the test chooses) and its public
// key; it then reads the 128-byte credential block and the client's public
// key, derives the same AES-128 key (MD5 of the shared secret, left-padded
// to the key length), decrypts the block and answers the security result:
// 0 when the user name and password match (then a 16 by 16 true-colour
// server initialisation, and it closes), else 1 with a reason string.
// Not thread-safe; the serving thread is joined by the destructor.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zemo::test {

class CArdStandin {
 public:
  struct Options {
    std::string user, password;
    std::vector<uint8_t> securityTypes = {30};
    uint16_t keyLength = 128;  // 128 uses the fixed prime; others a prime of that many bytes
  };
  explicit CArdStandin(Options o);
  ~CArdStandin();
  int Port() const { return m_port; }
  // After the connection ended: what the client sent, decrypted.
  void Join();
  std::string ReceivedUser() const { return m_user; }
  std::string ReceivedPassword() const { return m_password; }
  const std::vector<uint8_t>& EncryptedBlock() const { return m_crypted; }
  const std::vector<uint8_t>& PlainBlock() const { return m_plain; }
  bool Accepted() const { return m_accepted; }

 private:
  void Serve();

  Options m_options;
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
  std::string m_user, m_password;
  std::vector<uint8_t> m_crypted, m_plain;
  bool m_accepted = false;
};

}  // namespace zemo::test
