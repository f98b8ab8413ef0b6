// ard-standin.cpp: the Apple Remote Desktop authentication stand-in.
#include "testsupport/ard-standin.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "testsupport/peer-process.h"

namespace zemo::test {

namespace {

// RFC 2409, the second Oakley group: a 1024-bit safe prime.
const char kPrime1024[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";

// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a peer that has gone
// into a false result instead of a SIGPIPE.
bool SendAll(int fd, const void* p, size_t n) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  while (n) {
    const ssize_t w = send(fd, q, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    q += w;
    n -= size_t(w);
  }
  return true;
}

// TCP may deliver a message in pieces, so this reads until n bytes are in; end of stream before
// that counts as failure.
bool ReadAll(int fd, void* p, size_t n) {
  uint8_t* q = static_cast<uint8_t*>(p);
  while (n) {
    const ssize_t r = read(fd, q, n);
    if (r <= 0) return false;
    q += r;
    n -= size_t(r);
  }
  return true;
}

// Big-endian, as RFB sends its integers: 21 becomes 0, 0, 0, 21.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

}  // namespace

// The thread starts in the body, not the initialiser list: the result members are declared after
// m_thread and must exist before Serve writes them.
CArdStandin::CArdStandin(Options o) : m_options(std::move(o)) {
  m_listen = ListenLoopback(1, m_port);
  m_thread = std::thread([this] { Serve(); });
}

CArdStandin::~CArdStandin() {
  Join();
  if (m_listen >= 0) close(m_listen);
}

// Serve writes the results without a lock, so read them only after this returns. A repeated call,
// such as the destructor's, does nothing.
void CArdStandin::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void CArdStandin::Serve() {
  const int fd = accept(m_listen, nullptr, nullptr);
  if (fd < 0) return;
  char version[12];
  std::vector<uint8_t> offer = {uint8_t(m_options.securityTypes.size())};
  offer.insert(offer.end(), m_options.securityTypes.begin(), m_options.securityTypes.end());
  uint8_t chosen = 0;
  // The client's version is read but not compared. Any choice but 30 ends the connection with the
  // results still empty.
  if (!SendAll(fd, "RFB 003.008\n", 12) || !ReadAll(fd, version, 12) ||
      !SendAll(fd, offer.data(), offer.size()) || !ReadAll(fd, &chosen, 1) || chosen != 30) {
    close(fd);
    return;
  }
  const int n = m_options.keyLength;
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM *p = nullptr, *g = BN_new(), *a = BN_new(), *A = BN_new(), *B = nullptr, *K = BN_new();
  // BN_hex2bn allocates p itself when it is null; BN_generate_prime_ex needs an existing number
  // and a size in bits, so 64 bytes ask for 512.
  if (n == 128) {
    BN_hex2bn(&p, kPrime1024);
  } else {
    p = BN_new();
    BN_generate_prime_ex(p, n * 8, 0, nullptr, nullptr, nullptr);
  }
  BN_set_word(g, 2);
  BN_rand(a, 256, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_mod_exp(A, g, a, p, ctx);
  // Generator, then key length, two bytes each: a length of 128 is sent as 0, 128 and 256 as 1, 0.
  std::vector<uint8_t> msg = {0, 2, uint8_t(n >> 8), uint8_t(n)};
  std::vector<uint8_t> pb(static_cast<size_t>(n)), Ab(static_cast<size_t>(n));
  // Padded to n bytes because the fields have a fixed width; dropped leading zeros would shift all
  // that follows.
  BN_bn2binpad(p, pb.data(), n);
  BN_bn2binpad(A, Ab.data(), n);
  bool ok = SendAll(fd, msg.data(), msg.size()) && SendAll(fd, pb.data(), pb.size()) &&
            SendAll(fd, Ab.data(), Ab.size());
  // The credential block is 128 bytes whatever the key length; only the public key after it grows
  // with n.
  m_crypted.assign(128, 0);
  std::vector<uint8_t> Bb(static_cast<size_t>(n));
  ok = ok && ReadAll(fd, m_crypted.data(), 128) && ReadAll(fd, Bb.data(), Bb.size());
  if (ok) {
    B = BN_bin2bn(Bb.data(), n, nullptr);
    BN_mod_exp(K, B, a, p, ctx);
    std::vector<uint8_t> Kb(static_cast<size_t>(n));
    BN_bn2binpad(K, Kb.data(), n);
    uint8_t key[16];
    unsigned nKey = 0;
    EVP_Digest(Kb.data(), Kb.size(), key, &nKey, EVP_md5(), nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr);
    // The block is exactly eight AES blocks. With padding on, DecryptUpdate would hold back the
    // last 16 bytes for a final call.
    EVP_CIPHER_CTX_set_padding(c, 0);
    m_plain.assign(128, 0);
    int nOut = 0;
    EVP_DecryptUpdate(c, m_plain.data(), &nOut, m_crypted.data(), 128);
    EVP_CIPHER_CTX_free(c);
    // Name and password fill 64 bytes each and end at the first NUL; strnlen keeps a field without
    // one inside its half.
    m_user.assign(reinterpret_cast<const char*>(m_plain.data()), strnlen(reinterpret_cast<const char*>(m_plain.data()), 64));
    m_password.assign(reinterpret_cast<const char*>(m_plain.data() + 64),
                      strnlen(reinterpret_cast<const char*>(m_plain.data() + 64), 64));
    m_accepted = m_user == m_options.user && m_password == m_options.password;
    std::vector<uint8_t> reply;
    if (m_accepted) {
      Put32(reply, 0);
      const uint8_t init[] = {0, 16, 0, 16, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0,
                              0, 0, 0, 3, 'a', 'r', 'd'};
      uint8_t shared;
      SendAll(fd, reply.data(), reply.size());
      ReadAll(fd, &shared, 1);
      SendAll(fd, init, sizeof init);
    } else {
      Put32(reply, 1);
      // 21 is the length of the reason text without its NUL, and the insert below copies as many
      // bytes; change them together.
      Put32(reply, 21);
      const char reason[] = "Authentication failed";
      reply.insert(reply.end(), reason, reason + 21);
      SendAll(fd, reply.data(), reply.size());
    }
  }
  BN_free(p);
  BN_free(g);
  BN_clear_free(a);
  BN_free(A);
  BN_free(B);
  BN_clear_free(K);
  BN_CTX_free(ctx);
  // Sends end of stream, then drains until the client closes: closing with unread input could
  // reset the connection and lose the reply.
  shutdown(fd, SHUT_WR);
  char buf[256];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

}  // namespace zemo::test
