// tls-bench.cpp: TLS through `vSocket` against plain OpenSSL loops on
// loopback: a bulk transfer of 1 GiB, and full handshakes per second.
//
// One in-process OpenSSL server per benchmark (a P-256 key and a
// self-signed certificate made at start, so no files are needed) serves one
// connection at a time: after the handshake it reads an 8-byte count, that
// many bytes, and answers one byte. A client that closes right after the
// handshake (the handshake benchmarks) ends the connection at the count.
#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "portable/net/tav-socket-tls.h"
#include "portable/net/tav-socket.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;

// Measures a TLS client in two forms, one on vSocket and one on bare OpenSSL calls, against the
// same kind of server thread inside the process. Each benchmark starts its server outside the
// timed loop and opens a new connection per iteration. The bulk cases send a count and that many
// bytes, then wait for the one-byte answer, which shows that the server has decrypted everything;
// the handshake cases disconnect at once. The server handles one connection at a time, so a client
// must close its end before the server can take the next one or be destroyed.
constexpr int64_t kBulkBytes = int64_t{1} << 30;
constexpr size_t kChunk = 262144;

// A P-256 key with a self-signed certificate for "localhost".
bool MakeServerIdentity(SSL_CTX* pCtx) {
  // The certificate is valid from now for 86400 seconds, one day, and is made anew for each
  // server. Using the subject as issuer and signing with its own key makes it self-signed.
  EVP_PKEY* pKey = EVP_EC_gen("P-256");
  X509* pCert = X509_new();
  if (!pKey || !pCert) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(pCert), 1);
  X509_gmtime_adj(X509_getm_notBefore(pCert), 0);
  X509_gmtime_adj(X509_getm_notAfter(pCert), 86400);
  X509_set_pubkey(pCert, pKey);
  X509_NAME* pName = X509_get_subject_name(pCert);
  X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(pCert, pName);
  const bool bOk = X509_sign(pCert, pKey, EVP_sha256()) > 0 &&
                   SSL_CTX_use_certificate(pCtx, pCert) == 1 &&
                   SSL_CTX_use_PrivateKey(pCtx, pKey) == 1;
  // The context holds its own references to the certificate and the key, so the local ones are
  // released whether or not the setup worked.
  X509_free(pCert);
  EVP_PKEY_free(pKey);
  return bOk;
}

// Fills the whole buffer or fails. SSL_read may return less than was asked for, at most one record
// at a time, hence the loop; a closed connection or an error gives false, even after part of the
// data has arrived.
bool ReadAll(SSL* pSsl, void* pBuf, size_t nSize) {
  auto* p = static_cast<unsigned char*>(pBuf);
  while (nSize > 0) {
    const int n = SSL_read(pSsl, p, static_cast<int>(nSize));
    if (n <= 0) return false;
    p += n;
    nSize -= static_cast<size_t>(n);
  }
  return true;
}

// Owns the listening socket, the server context and the thread that uses both. Callers must check
// Ok() first: when any part of the setup fails, no thread runs and nobody would answer a
// connection.
class CBenchServer {
 public:
  CBenchServer() : m_buf(kChunk) {
    m_pCtx = SSL_CTX_new(TLS_server_method());
    m_bOk = m_pCtx && MakeServerIdentity(m_pCtx);
    m_fd = zemo::test::ListenLoopback(16, m_nPort);
    m_bOk = m_bOk && m_fd >= 0;
    // Started last, because Serve reads the context, the socket and the buffer without a lock.
    if (m_bOk) m_thread = std::thread([this] { Serve(); });
  }
  ~CBenchServer() {
    // The flag goes up before the wake-up, so a thread that is between two connections also stops.
    // The join comes before the close and the free because Serve uses the socket and the context
    // until it returns. It waits for a connection still being served, so clients have to be gone
    // by then.
    m_bStop = true;
    shutdown(m_fd, SHUT_RDWR);  // wakes the accept
    if (m_thread.joinable()) m_thread.join();
    close(m_fd);
    SSL_CTX_free(m_pCtx);
  }
  bool Ok() const { return m_bOk; }
  int Port() const { return m_nPort; }

 private:
  void Serve() {
    while (!m_bStop) {
      const int fd = accept(m_fd, nullptr, nullptr);
      if (fd < 0) return;
      SSL* pSsl = SSL_new(m_pCtx);
      SSL_set_fd(pSsl, fd);
      // A failed handshake costs only this connection; the loop goes on to the next one.
      if (SSL_accept(pSsl) == 1) ServeOne(pSsl);
      SSL_free(pSsl);
      // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
      close(fd);
    }
  }
  void ServeOne(SSL* pSsl) {
    // The count travels as the raw bytes of an int64_t; both ends run in one process and so agree
    // on the byte order.
    int64_t nLeft = 0;
    if (!ReadAll(pSsl, &nLeft, sizeof(nLeft))) return;
    while (nLeft > 0) {
      // Asks for a full chunk even when fewer bytes are left. That is enough because the client
      // sends nothing after the bulk until it has the answer.
      const int n = SSL_read(pSsl, m_buf.data(), static_cast<int>(kChunk));
      if (n <= 0) return;
      nLeft -= n;
    }
    const char chAck = 'k';
    SSL_write(pSsl, &chAck, 1);
  }

  SSL_CTX* m_pCtx = nullptr;
  int m_fd = -1;
  int m_nPort = 0;
  bool m_bOk = false;
  std::atomic<bool> m_bStop{false};
  std::vector<unsigned char> m_buf;
  std::thread m_thread;
};

// ---------------------------------------------------------------------------
// The system's socket

bool TavConnect(vSocket& s, int nPort) {
  TavTermErr err;
  CStr sErr;
  if (!s.ConnectSock("localhost", "127.0.0.1", nPort, "", false, true, 0, 10, 60, 60, nullptr, err,
                     sErr))
    return false;
  s.m_skip_cert_check = true;  // a self-signed server: the check is not measured
  return TavSocketSwitchClientToSecure(s, "localhost", "", err, sErr);
}

bool TavSendBulk(vSocket& s, const std::vector<unsigned char>& chunk) {
  TavTermErr err;
  CStr sErr;
  const int64_t nCount = kBulkBytes;
  // The count goes out on its own, as the plain loop's does, so the bulk
  // is written from the caller's chunks without passing the send buffer.
  if (!s.SendBuf(&nCount, sizeof(nCount), err, sErr) || !s.Flush(err, sErr)) return false;
  // 1 GiB is exactly 4096 chunks of 262144 bytes, so the last chunk ends on the announced count.
  for (int64_t nSent = 0; nSent < kBulkBytes; nSent += kChunk)
    if (!s.SendBuf(chunk.data(), kChunk, err, sErr)) return false;
  // Whatever is still buffered must go out before the wait below; otherwise the server would wait
  // for the rest of the bulk and the client for the answer.
  if (!s.Flush(err, sErr)) return false;
  unsigned char ch = 0;
  bool bEnd = false;
  // A read that reports the end of the connection is no answer and counts as failure.
  return s.RecvByte(ch, bEnd, err, sErr) && !bEnd;
}

void BM_Bulk_tav(benchmark::State& state) {
  CBenchServer server;
  const std::vector<unsigned char> chunk(kChunk, 0x5a);
  if (!server.Ok()) return state.SkipWithError("server start failed");
  for (auto _ : state) {
    // Declared inside the loop, so it is gone before the server's destructor joins the thread,
    // also on the early return.
    vSocket s;
    if (!TavConnect(s, server.Port()) || !TavSendBulk(s, chunk))
      return state.SkipWithError("transfer failed");
    s.DisconnectSilent();
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

void BM_Handshake_tav(benchmark::State& state) {
  CBenchServer server;
  if (!server.Ok()) return state.SkipWithError("server start failed");
  for (auto _ : state) {
    vSocket s;
    if (!TavConnect(s, server.Port())) return state.SkipWithError("handshake failed");
    s.DisconnectSilent();
  }
  state.SetItemsProcessed(state.iterations());
}

// ---------------------------------------------------------------------------
// Plain OpenSSL

struct CStdClient {
  SSL_CTX* pCtx = SSL_CTX_new(TLS_client_method());
  ~CStdClient() { SSL_CTX_free(pCtx); }
};

// On success the caller owns both the SSL object and fd. On a failed handshake the SSL object is
// freed here, but fd stays open and is the caller's to close.
SSL* StdConnect(SSL_CTX* pCtx, int nPort, int& fd) {
  fd = zemo::test::ConnectLoopback(nPort);
  if (fd < 0) return nullptr;
  SSL* pSsl = SSL_new(pCtx);
  SSL_set_fd(pSsl, fd);
  SSL_set_tlsext_host_name(pSsl, "localhost");
  if (SSL_connect(pSsl) == 1) return pSsl;
  SSL_free(pSsl);
  return nullptr;
}

bool StdSendBulk(SSL* pSsl, const std::vector<unsigned char>& chunk) {
  const int64_t nCount = kBulkBytes;
  if (SSL_write(pSsl, &nCount, sizeof(nCount)) != sizeof(nCount)) return false;
  // Without partial writes enabled, a blocking SSL_write succeeds only when the whole chunk is
  // written, so any other result is a failure.
  for (int64_t nSent = 0; nSent < kBulkBytes; nSent += kChunk)
    if (SSL_write(pSsl, chunk.data(), kChunk) != static_cast<int>(kChunk)) return false;
  char ch = 0;
  return SSL_read(pSsl, &ch, 1) == 1;
}

void BM_Bulk_std(benchmark::State& state) {
  CBenchServer server;
  CStdClient client;
  const std::vector<unsigned char> chunk(kChunk, 0x5a);
  if (!server.Ok()) return state.SkipWithError("server start failed");
  for (auto _ : state) {
    int fd = -1;
    SSL* pSsl = StdConnect(client.pCtx, server.Port(), fd);
    const bool bOk = pSsl && StdSendBulk(pSsl, chunk);
    // Cleaned up before the result is looked at, so the failure path also releases the server
    // thread. SSL_free accepts null.
    SSL_free(pSsl);
    close(fd);
    if (!bOk) return state.SkipWithError("transfer failed");
  }
  state.SetBytesProcessed(state.iterations() * kBulkBytes);
}

void BM_Handshake_std(benchmark::State& state) {
  CBenchServer server;
  CStdClient client;
  if (!server.Ok()) return state.SkipWithError("server start failed");
  for (auto _ : state) {
    int fd = -1;
    SSL* pSsl = StdConnect(client.pCtx, server.Port(), fd);
    SSL_free(pSsl);
    close(fd);
    if (!pSsl) return state.SkipWithError("handshake failed");
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Bulk_tav)->Name("tls loopback 1GiB/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulk_std)->Name("tls loopback 1GiB/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handshake_tav)->Name("tls handshake/tav")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Handshake_std)->Name("tls handshake/std")->Unit(benchmark::kMicrosecond);
