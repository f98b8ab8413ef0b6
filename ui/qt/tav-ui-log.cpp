// tav-ui-log.cpp: the UI log's file, prefix and message assembly.
#include "ui/qt/tav-ui-log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "portable/core/tav-format.h"

namespace {

char g_sTavUILog[1024] = {};        // the log file's path
char g_sTavUILogBundle[1024] = {};  // the program's file name
bool g_bTavUILogCreated = false;

constexpr int kBufferSize = 32002;  // one message with its cut marks
constexpr int kTextSize = 32000;    // what a message may fill

void CopyCut(char* pszDest, size_t nSize, const char* pszSrc) {
  snprintf(pszDest, nSize, "%s", pszSrc);
}

void StoreProgramName() {
  char szExe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  if (n <= 0) {
    g_sTavUILogBundle[0] = 0;
    return;
  }
  const char* pszSlash = strrchr(szExe, '/');
  CopyCut(g_sTavUILogBundle, sizeof g_sTavUILogBundle, pszSlash != nullptr ? pszSlash + 1 : szExe);
}

}  // namespace

bool TavCreateUILog(const char* pszPath) {
  if (g_bTavUILogCreated) return true;
  if (pszPath == nullptr) return false;
  CopyCut(g_sTavUILog, sizeof g_sTavUILog, pszPath);
  const int fd = open(g_sTavUILog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  g_bTavUILogCreated = true;
  close(fd);
  StoreProgramName();
  TavUILog("---- Start logging with bundle '%s'\n", g_sTavUILogBundle);
  return true;
}

void TavUILog(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  TavUILogV(pszFormat, args);
  va_end(args);
}

void TavUILogV(const char* pszFormat, va_list args) {
  static bool s_bNewLine = true;
  static const char szBadFmt[] = "!!!badfmt:";
  static char s_szBuffer[kBufferSize];
  memset(s_szBuffer, 0, sizeof s_szBuffer);
  int nPrefix = 0;
  if (s_bNewLine) nPrefix = TavUILogOutputMessagePrefix(s_szBuffer, kTextSize);
  char* pszText = s_szBuffer + nPrefix;
  const int nRoom = kTextSize - nPrefix;
  const char* pszStop = nullptr;
  const int n = TavFormatStringAV(pszText, nRoom, pszFormat, args, &pszStop);
  if (n < 0) {
    // The raw format after the mark, cut to leave a place for the newline.
    snprintf(pszText, static_cast<size_t>(nRoom), "%s%s", szBadFmt,
             pszFormat != nullptr ? pszFormat : "");
    const size_t nEnd = std::min(strlen(s_szBuffer), static_cast<size_t>(kTextSize - 1));
    s_szBuffer[nEnd] = '\n';
    s_szBuffer[nEnd + 1] = 0;
    s_bNewLine = true;
  } else if (pszStop == nullptr && n < nRoom) {
    s_bNewLine = n > 0 && pszText[n - 1] == '\n';
  } else {
    s_szBuffer[kTextSize - 1] = '\n';
    s_szBuffer[kTextSize] = '|';
    s_bNewLine = true;
  }
  TavWriteUILog(s_szBuffer);
}

bool TavWriteUILog(const char* pszText) {
  if (!g_bTavUILogCreated || pszText == nullptr) return false;
  int fd = open(g_sTavUILog, O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const size_t nLength = strlen(pszText);
  struct stat st = {};
  if (fstat(fd, &st) == 0 && st.st_size + static_cast<off_t>(nLength) > kTavUILogMaxBytes) {
    close(fd);
    fd = open(g_sTavUILog, O_WRONLY | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
  }
  size_t nDone = 0;
  while (nDone < nLength) {
    const ssize_t nWritten = write(fd, pszText + nDone, nLength - nDone);
    if (nWritten <= 0) break;
    nDone += static_cast<size_t>(nWritten);
  }
  close(fd);
  return nDone == nLength;
}

int TavUILogOutputMessagePrefix(char* pszBuffer, int nSize) {
  if (nSize <= 0 || pszBuffer == nullptr) return 0;
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  char szTime[64] = {};
  strftime(szTime, sizeof szTime, "%Y%m%d-%H%M%S: ", &local);
  const int n = snprintf(pszBuffer, static_cast<size_t>(nSize), "%s %s: ", szTime,
                         g_sTavUILogBundle);
  if (n < 0) return 0;
  return std::min(n, nSize - 1);
}
