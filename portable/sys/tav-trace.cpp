// tav-trace.cpp: trace lines, the trace sink, the trace log file and the
// mini-trace ring.
//
// A line is measured before it is formatted, so it is formatted once into
// a buffer of the right size (inside the buffer object up to 1024
// characters). The 8-bit and UTF-16 lines share one template; only the
// formatter and the literals differ.
#include "portable/sys/tav-trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "portable/core/tav-base.h"
#include "portable/core/tav-format.h"
#include "portable/core/tav-garble.h"
#include "portable/core/tav-temp-buffer.h"
#include "portable/core/tav-utf.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

bool g_bTavTraceEnabled = true;
TavTraceInternalCriticalSection g_trace_lock;
char g_sTavTraceLog[2048];
bool g_bTavTraceLogCreated = false;
std::atomic<bool> g_bTavTraceToStdOut{false};
std::atomic<bool> g_bTavTraceToLogFile{false};

namespace {

constexpr int kLineLimit = 0x20000;    // prefix and text stay below this
constexpr int kMiniTraceSize = 32768;  // the ring, and the longest line

std::atomic<void (*)(const char*)> g_pfnSinkHookA{nullptr};
std::atomic<void (*)(const char16_t*)> g_pfnSinkHookW{nullptr};

unsigned char g_sMiniTrace[kMiniTraceSize];
unsigned char* g_pMiniTrPtr = nullptr;
bool g_bMiniTraceBufferFull = false;

QzAutoCriticalSection& MiniTraceLock() {
  static QzAutoCriticalSection cs("g_csMiniTrace");
  return cs;
}

void CheckRet(int ret) {
  if (ret != 0) TavAssertFailedLine(__FILE__, __LINE__, 0, "ret==0", 1);
}

// The prefix as 8-bit text into `pszBuf` (nSize > 0), its length.
int PrefixA(char* pszBuf, int nSize) {
  struct tm tmNow;
  if (!CTime::GetCurrentTime().GetLocalTm(&tmNow))
    return std::snprintf(pszBuf, nSize, "(bad time)");
  return std::snprintf(pszBuf, nSize, "%04d%02d%02d-%02d%02d%02d: t=%lld: ", tmNow.tm_year + 1900,
                       tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec,
                       static_cast<long long>(TavGetCurrThreadId()));
}

int FormatV(char* p, int n, const char* f, va_list a, const char** s) {
  return TavFormatStringAV(p, n, f, a, s);
}
int FormatV(char16_t* p, int n, const char16_t* f, va_list a, const char16_t** s) {
  return TavFormatStringWV(p, n, f, a, s);
}
int Prefix(char* p, int n) { return TavTraceOutputMessagePrefixA(p, n); }
int Prefix(char16_t* p, int n) { return TavTraceOutputMessagePrefixW(p, n); }
void Out(const char* p) { TavTraceOutA(p); }
void Out(const char16_t* p) { TavTraceOutW(p); }

template <typename T>
size_t Length(const T* p) {
  size_t n = 0;
  while (p[n]) n++;
  return n;
}

template <typename T>
void Append(T*& pDst, const char* pszAscii) {
  while (*pszAscii) *pDst++ = static_cast<T>(*pszAscii++);
}

// Builds one line (prefix, text, the cut or bad-format marks) and hands it
// to the sink.
template <typename T>
void TraceLineV(const T* pszFormat, va_list args) {
  T szPrefix[64];
  const int nPrefix = Prefix(szPrefix, 64);
  const int nLimit = kLineLimit - nPrefix;
  va_list measure;
  va_copy(measure, args);
  const T* pStop = nullptr;
  const int nLen = FormatV(nullptr, nLimit, pszFormat, measure, &pStop);
  va_end(measure);
  TAV::CTempBuffer<T> buf;
  if (nLen < 0) {
    const size_t nRaw = std::min(Length(pszFormat), static_cast<size_t>(nLimit - 10));
    T* p = buf.Allocate(nPrefix + 10 + nRaw + 2);
    std::memcpy(p, szPrefix, nPrefix * sizeof(T));
    T* pEnd = p + nPrefix;
    Append(pEnd, "!!!badfmt:");
    std::memcpy(pEnd, pszFormat, nRaw * sizeof(T));
    pEnd += nRaw;
    Append(pEnd, "\n");
    *pEnd = 0;
    Out(p);
    return;
  }
  const bool bCut = nLen >= nLimit || pStop != nullptr;
  const int nText = bCut ? nLimit : nLen;
  T* p = buf.Allocate(nPrefix + nText + 3);
  std::memcpy(p, szPrefix, nPrefix * sizeof(T));
  const int nDone = FormatV(p + nPrefix, nText + 1, pszFormat, args, nullptr);
  T* pEnd = p + nPrefix + std::max(0, std::min(nDone, nText));
  if (bCut) Append(pEnd, "\n|");
  *pEnd = 0;
  Out(p);
}

// Opens the trace log for appending; -1 when that fails.
int OpenTraceLog(int nExtraFlags) {
  return open(g_sTavTraceLog, O_WRONLY | O_APPEND | O_CLOEXEC | nExtraFlags, 0600);
}

}  // namespace

TavTraceInternalCriticalSection::TavTraceInternalCriticalSection() {
  int ret = pthread_mutexattr_init(&m_attr);
  CheckRet(ret);
  if (ret == 0) {
    ret = pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
    CheckRet(ret);
  }
  if (ret == 0) {
    ret = pthread_mutex_init(&m_mutex, &m_attr);
    CheckRet(ret);
  }
  m_nReady = ret == 0 ? 1 : 0;
}

TavTraceInternalCriticalSection::~TavTraceInternalCriticalSection() {
  if (m_nReady) {
    CheckRet(pthread_mutex_destroy(&m_mutex));
    CheckRet(pthread_mutexattr_destroy(&m_attr));
  }
  m_nReady = 0;
}

void TavTraceInternalCriticalSection::Lock() {
  if (m_nReady == 1) CheckRet(pthread_mutex_lock(&m_mutex));
}

void TavTraceInternalCriticalSection::Unlock() {
  if (m_nReady == 1) CheckRet(pthread_mutex_unlock(&m_mutex));
}

int TavTraceOutputMessagePrefixA(char* pszBuf, int nSize) {
  if (nSize <= 0) return 0;
  char szFull[64];
  const int nFull = std::max(0, PrefixA(szFull, sizeof szFull));
  const int n = std::min({nFull, nSize - 1, static_cast<int>(sizeof szFull) - 1});
  std::memcpy(pszBuf, szFull, n);
  pszBuf[n] = 0;
  return n;
}

int TavTraceOutputMessagePrefixW(char16_t* pszBuf, int nSize) {
  if (nSize <= 0) return 0;
  char szFull[64];
  const int nFull = std::max(0, PrefixA(szFull, sizeof szFull));
  const int n = std::min({nFull, nSize - 1, static_cast<int>(sizeof szFull) - 1});
  for (int i = 0; i < n; i++) pszBuf[i] = static_cast<unsigned char>(szFull[i]);  // ASCII
  pszBuf[n] = 0;
  return n;
}

void TavTraceAV(const char* pszFormat, va_list args) { TraceLineV(pszFormat, args); }
void TavTraceWV(const char16_t* pszFormat, va_list args) { TraceLineV(pszFormat, args); }

void TavTraceWV(const char* pszFormat, va_list args) {
  char16_t szFormat[2048];
  TavUtf8ToWChar(pszFormat, -1, szFormat, 2048, nullptr, nullptr, 0);
  TraceLineV<char16_t>(szFormat, args);
}

void TavTraceA(const char* pszFormat, ...) {
  if (!g_bTavTraceEnabled) return;
  va_list args;
  va_start(args, pszFormat);
  TavTraceAV(pszFormat, args);
  va_end(args);
}

void TavTraceW(const char16_t* pszFormat, ...) {
  if (!g_bTavTraceEnabled) return;
  va_list args;
  va_start(args, pszFormat);
  TavTraceWV(pszFormat, args);
  va_end(args);
}

void TavTraceW(const char* pszFormat, ...) {
  if (!g_bTavTraceEnabled) return;
  va_list args;
  va_start(args, pszFormat);
  TavTraceWV(pszFormat, args);
  va_end(args);
}

namespace {

// The outputs the program asked for; under the sink's lock.
void ShowLine(const char* pszLine, int nLen) {
  if (nLen <= 0) return;
  if (g_bTavTraceToLogFile.load() && g_bTavTraceLogCreated) TavWriteTraceLogA(pszLine, nLen);
  if (g_bTavTraceToStdOut.load()) {
    std::fwrite(pszLine, 1, static_cast<size_t>(nLen), stdout);
    std::fflush(stdout);
  }
}

}  // namespace

void TavTraceOutA(const char* pszLine) {
  g_trace_lock.Lock();
  ShowLine(pszLine, static_cast<int>(std::strlen(pszLine)));
  if (void (*pfn)(const char*) = g_pfnSinkHookA.load(std::memory_order_acquire)) pfn(pszLine);
  g_trace_lock.Unlock();
}

void TavTraceOutW(const char16_t* pszLine) {
  g_trace_lock.Lock();
  if (g_bTavTraceToLogFile.load() || g_bTavTraceToStdOut.load()) {
    const int nUnits = static_cast<int>(Length(pszLine));
    const int nCap = nUnits * 4 + 1;
    std::unique_ptr<char[]> pUtf8(new char[nCap]);
    ShowLine(pUtf8.get(), TavWCharToUtf8(pszLine, nUnits, pUtf8.get(), nCap, nullptr, nullptr, 0));
  }
  if (void (*pfn)(const char16_t*) = g_pfnSinkHookW.load(std::memory_order_acquire)) pfn(pszLine);
  g_trace_lock.Unlock();
}

void TavSetTraceSinkHooks(void (*pfnA)(const char*), void (*pfnW)(const char16_t*)) {
  g_pfnSinkHookA.store(pfnA, std::memory_order_release);
  g_pfnSinkHookW.store(pfnW, std::memory_order_release);
}

bool TavCreateTraceLog(const char* pszPath) {
  if (g_bTavTraceLogCreated) return true;
  std::snprintf(g_sTavTraceLog, sizeof g_sTavTraceLog, "%s", pszPath);
  const int fd = OpenTraceLog(O_CREAT);
  if (fd < 0) return false;
  close(fd);
  g_bTavTraceLogCreated = true;
  return true;
}

bool TavWriteTraceLogA(const char* pszText, int nLen) {
  if (!g_sTavTraceLog[0]) return false;
  const int fd = OpenTraceLog(0);
  if (fd < 0) return false;
  const size_t n = nLen < 0 ? std::strlen(pszText) : static_cast<size_t>(nLen);
  [[maybe_unused]] const ssize_t nWritten = write(fd, pszText, n);
  close(fd);
  return true;
}

bool TavWriteTraceLogW(const char16_t* pszText, int nLen) {
  const int nUnits = nLen < 0 ? static_cast<int>(Length(pszText)) : nLen;
  const int nCap = nUnits * 4 + 1;
  std::unique_ptr<char[]> pUtf8(new char[nCap]);
  const int nBytes = TavWCharToUtf8(pszText, nUnits, pUtf8.get(), nCap, nullptr, nullptr, 0);
  return TavWriteTraceLogA(pUtf8.get(), nBytes);
}

namespace {

// One mini-trace line into `pLine` (kMiniTraceSize + 1 bytes); its length.
int MiniTraceLineV(char* pLine, const char* pszFormat, va_list args) {
  std::memset(pLine, 0, kMiniTraceSize + 1);
  int nPrefix = TavTraceOutputMessagePrefixA(pLine, kMiniTraceSize);
  if (nPrefix < 0) nPrefix = std::snprintf(pLine, kMiniTraceSize, "!!!badfmt1 ");
  const int nRoom = kMiniTraceSize - nPrefix;
  const char* pStop = nullptr;
  const int nText = TavFormatStringAV(pLine + nPrefix, nRoom + 1, pszFormat, args, &pStop);
  if (nText < 0) {
    const int nLen = nPrefix + static_cast<int>(std::strlen(pLine + nPrefix));
    const int nMark = std::snprintf(pLine + nLen, kMiniTraceSize + 1 - nLen, "!!!badfmt2\n");
    return std::min(nLen + nMark, kMiniTraceSize);
  }
  if (nText >= nRoom || pStop) {
    pLine[kMiniTraceSize - 2] = '\n';
    pLine[kMiniTraceSize - 1] = '|';
    pLine[kMiniTraceSize] = 0;
    return kMiniTraceSize;
  }
  return nPrefix + nText;
}

}  // namespace

void TavMiniTrace(const char* pszFormat, const char* pszIgnored, ...) {
  QzCritSecLock lock(MiniTraceLock(), "TavMiniTrace");
  static char szLine[kMiniTraceSize + 1];  // under the lock; off the stack
  va_list args;
  va_start(args, pszIgnored);
  const int nLen = std::max(0, MiniTraceLineV(szLine, pszFormat, args));
  va_end(args);
  GfSimpleGarble(reinterpret_cast<unsigned char*>(szLine), nLen);
  if (!g_pMiniTrPtr) {
    std::memset(g_sMiniTrace, 0, sizeof g_sMiniTrace);
    g_pMiniTrPtr = g_sMiniTrace;
  }
  for (int i = 0; i < nLen; i++) {
    *g_pMiniTrPtr++ = static_cast<unsigned char>(szLine[i]);
    if (g_pMiniTrPtr == g_sMiniTrace + kMiniTraceSize) {
      g_pMiniTrPtr = g_sMiniTrace;
      g_bMiniTraceBufferFull = true;
    }
  }
}

int TavGetMiniTrace(char* pOut, int nSize) {
  if (nSize <= 0) return 0;
  pOut[0] = 0;
  QzCritSecLock lock(MiniTraceLock(), "TavGetMiniTrace");
  if (!g_pMiniTrPtr) return 0;
  const unsigned char* pOldest = g_bMiniTraceBufferFull ? g_pMiniTrPtr : g_sMiniTrace;
  const int nCount =
      g_bMiniTraceBufferFull ? kMiniTraceSize : static_cast<int>(g_pMiniTrPtr - g_sMiniTrace);
  const int nCopy = std::min(nCount, nSize);
  const int iStart = static_cast<int>(pOldest - g_sMiniTrace);
  for (int i = 0; i < nCopy; i++)
    pOut[i] = static_cast<char>(g_sMiniTrace[(iStart + i) % kMiniTraceSize]);
  GfSimpleGarble(reinterpret_cast<unsigned char*>(pOut), nCopy);
  return nCopy;
}
