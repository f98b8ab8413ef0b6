// tav-random.cpp: random bytes, bounded numbers, salts, nonces and the
// random device.
#include "portable/crypto/tav-random.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-digest.h"
#include "portable/sys/tav-tick.h"

namespace {

std::atomic<uint32_t> g_nNonceCounter{0};
uint32_t g_nWeakSeed = 0;

// A number below `nRange` drawn from as many bytes as the bound has
// significant bytes. Draws above the largest multiple of the bound that the
// bytes can hold are drawn again, so every result is equally likely (a
// plain modulo would favour the lower ones).
template <typename T>
T RandomBelow(T nRange, int nMaxBytes) {
  TAV_ASSERT_EX(nRange > 0, 0, "range>0", 1);
  if (nRange == 0) return 0;
  int nBytes = 0;
  for (T n = nRange; n != 0 && nBytes < nMaxBytes; n = static_cast<T>(n >> 8)) ++nBytes;
  // The largest value the bytes hold, and the last draw that is kept.
  const T nSpanMax = nBytes >= static_cast<int>(sizeof(T))
                         ? static_cast<T>(~T(0))
                         : static_cast<T>((T(1) << (8 * nBytes)) - 1);
  const T nLimit = static_cast<T>(nSpanMax - (nSpanMax % nRange + 1) % nRange);
  for (;;) {
    unsigned char ab[8];
    TavGenerateRandomBytes(ab, nBytes);
    const T nDraw = tav_peek_num_LE<T>(ab, static_cast<size_t>(nBytes));
    if (nDraw <= nLimit) return static_cast<T>(nDraw % nRange);
  }
}

}  // namespace

bool TavGenerateRandomBytes(void* pBuf, int nCount, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (nCount < 0 || (pBuf == nullptr && nCount > 0)) {
    err = TavTErr_Failure;
    sErr = "bad random buffer";
    return false;
  }
  if (!TavCryptoInit(err, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    sErr.Insert(0, "SSL Init: ");
    return false;
  }
  if (nCount > 0 && RAND_bytes(static_cast<unsigned char*>(pBuf), nCount) != 1) {
    err = TavTErr_Failure;
    sErr = "RAND_bytes() failed";
    return false;
  }
  return true;
}

TAV::CStringT<char> TavGenerateRandomBytes(int nCount) {
  TAV::CStringT<char> s;
  if (nCount <= 0) return s;
  char* p = s.GetBuffer(nCount);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (p == nullptr || !TavGenerateRandomBytes(p, nCount, err, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
    s.ReleaseBufferSetLength(0);
    return s;
  }
  s.ReleaseBufferSetLength(nCount);
  return s;
}

void TavGenerateRandomBytes(void* pBuf, int nCount) {
  if (nCount <= 0) return;
  if (RAND_bytes(static_cast<unsigned char*>(pBuf), nCount) != 1)
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
}

bool TavGenSalt8(unsigned char* pSalt8, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return TavGenerateRandomBytes(pSalt8, 8, err, sErr);
}

void TavGenSalt8_Unsafe(unsigned char* pSalt8) {
  if (g_nWeakSeed == 0) {
    g_nWeakSeed = static_cast<uint32_t>(clock()) * 3u;
    srand(g_nWeakSeed);
  }
  for (int i = 0; i < 4; ++i) pSalt8[i] = static_cast<unsigned char>(rand() & 0xFF);
  uint32_t nClock = static_cast<uint32_t>(clock());
  for (int i = 0; i < 4; ++i) pSalt8[4 + i] = static_cast<unsigned char>(nClock >> (8 * i));
}

unsigned int TavGenerateRandomByte() {
  unsigned char b = 0;
  TavGenerateRandomBytes(&b, 1);
  return b;
}

uint32_t TavGenerateRandomUInt(uint32_t nRange) { return RandomBelow<uint32_t>(nRange, 4); }

uint64_t TavGenerateRandomUInt64(uint64_t nRange) { return RandomBelow<uint64_t>(nRange, 8); }

void TavGenerateNonce(const TAV::CStringT<char>& sPrefix, TAV::CStringT<char>& sNonce) {
  // 32 strong random bytes carry the nonce's uniqueness and
  // unpredictability; the process-wide counter keeps two nonces of one
  // process apart even so. Time, process id and `rand` are guessable and
  // take no part.
  const uint32_t nCounter = ++g_nNonceCounter;
  unsigned char abRandom[32];
  TavGenerateRandomBytes(abRandom, sizeof abRandom);
  TAV::CStringT<char> s(sPrefix);
  s += ":";
  for (unsigned char b : abRandom) s.AppendFormat("%02x", static_cast<unsigned>(b));
  s.AppendFormat("-%06lu", static_cast<unsigned long>(nCounter));
  sNonce = QzMd5HashAsHexStr(s);
  OPENSSL_cleanse(abRandom, sizeof abRandom);
}

bool TavGetRandomness(int nCount, TAV::CTavArray<unsigned char>& arr, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  if (nCount < 4) {
    err = TavTErr_Failure;
    sErr = "too few random bytes requested";
    return false;
  }
  arr.SetCount(static_cast<size_t>(nCount));
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    sErr = GetSysErr(static_cast<unsigned>(errno), err);
    return false;
  }
  int nGot = 0;
  while (nGot < nCount) {
    ssize_t n = read(fd, arr.GetData() + nGot, static_cast<size_t>(nCount - nGot));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    nGot += static_cast<int>(n);
  }
  close(fd);
  if (nGot < nCount) {
    err = TavTErr_Failure;
    sErr = "/dev/urandom too short";
    return false;
  }
  uint32_t nTicks = getTickCountInMilliSec();
  for (int i = 0; i < 4; ++i)
    arr[static_cast<size_t>(nCount - 4 + i)] = static_cast<unsigned char>(nTicks >> (8 * i));
  return true;
}
