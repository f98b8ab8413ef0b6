// mounter-services.cpp: the process and system helpers over Linux calls.
#include "mounter/mounter-services.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;

bool formatLocalError(TavTermErr& err, CStr& sErr, int nErrno, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  sErr.FormatV(pszFormat, args);
  va_end(args);
  sErr.AppendFormat(": %s (error %d)", strerror(nErrno), nErrno);
  err = TavTErr_Failure;
  return false;
}

int get_kern_max_proc() {
  int n = 0;
  if (FILE* f = fopen("/proc/sys/kernel/pid_max", "re")) {
    if (fscanf(f, "%d", &n) != 1) n = 0;
    fclose(f);
  }
  return n > 0 ? n : 0xFFFFF;
}

CStr process_name_with_pid(uint32_t pid) {
  char szPath[64];
  snprintf(szPath, sizeof szPath, "/proc/%u/comm", pid);
  char szName[64] = {0};
  int fd = open(szPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "(unknown)";
  ssize_t n = read(fd, szName, sizeof szName - 1);
  close(fd);
  if (n <= 0) return "(unknown)";
  while (n > 0 && (szName[n - 1] == '\n' || szName[n - 1] == 0)) --n;
  return CStr(szName, static_cast<int>(n));
}

namespace {

constexpr size_t kProcessNameBytes = 15;  // TASK_COMM_LEN less its terminating zero

// The Finder and Quick Look of Linux desktops: the file managers, which
// read files to show their icons, types and folder sizes, and the
// thumbnail and preview makers they run. The kernel keeps a process's
// name (/proc/<pid>/comm) to its first 15 bytes, so each name here is
// compared in that length, whole and ignoring case.
const char* const kLowPriorityNames[] = {"nautilus",
                                         "nemo",
                                         "caja",
                                         "dolphin",
                                         "thunar",
                                         "pcmanfm",
                                         "pcmanfm-qt",
                                         "spacefm",
                                         "org.gnome.NautilusPreviewer",
                                         "tumblerd",
                                         "gdk-pixbuf-thumbnailer",
                                         "evince-thumbnailer",
                                         "totem-video-thumbnailer",
                                         "ffmpegthumbnailer",
                                         "gnome-thumbnail-font"};

bool IsLowPriorityName(const CStr& sName) {
  for (const char* pszName : kLowPriorityNames) {
    const size_t n = std::min<size_t>(strlen(pszName), kProcessNameBytes);
    if (static_cast<size_t>(sName.GetLength()) == n &&
        strncasecmp(sName.GetRawString(), pszName, n) == 0)
      return true;
  }
  return false;
}

}  // namespace

void low_priority_pids(TAV::CTavMap<uint32_t, int>& pids) {
  DIR* d = opendir("/proc");
  if (d == nullptr) return;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    uint32_t pid = static_cast<uint32_t>(strtoul(e->d_name, nullptr, 10));
    if (IsLowPriorityName(process_name_with_pid(pid))) pids[pid] = 1;
  }
  closedir(d);
}

void opened_fds(TAV::CTavList<CStr>& lines) {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return;
  int fdDir = dirfd(d);
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = atoi(e->d_name);
    if (fd == fdDir) continue;
    char szTarget[1024];
    ssize_t n = readlinkat(fdDir, e->d_name, szTarget, sizeof szTarget - 1);
    CStr s;
    if (n > 0) {
      szTarget[n] = 0;
      s.Format("opened file fd = %i path = %s", fd, szTarget);
    } else {
      s.Format("opened file fd = %i type unknown", fd);
    }
    lines.AddTail(s);
  }
  closedir(d);
}

bool run_command(const TAV::CTavArray<CStr>& args, CStr& sOut, TavTermErr& err, CStr& sErr) {
  TavRunOptions opts;
  opts.nLimitSec = 100;
  int nStatus = 0;
  sOut.Empty();
  bool bOk = TavRunProgram(args, opts, nStatus, &sOut, err, sErr);
  sOut.Replace("\n", ";");
  sOut.Replace("\r", " ");
  if (!bOk) err = TavTErr_Failure;
  return bOk;
}

bool lower_thread_priority(TavTermErr& err, CStr& sErr) {
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19) == 0) return true;
  int e = errno;
  err = TavTErr_Failure;
  sErr.Format("cannot lower thread piority PRIO_DARWIN_BG %i", e);
  return false;
}

CStr sockAddrToAddress(const struct sockaddr* pAddr) {
  char sz[INET6_ADDRSTRLEN] = {0};
  if (pAddr != nullptr && pAddr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(pAddr)->sin_addr, sz, sizeof sz);
    return sz;
  }
  if (pAddr != nullptr && pAddr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(pAddr)->sin6_addr, sz, sizeof sz);
    return sz;
  }
  return "unknown address";
}

bool network_interface_with_addr(const struct sockaddr* pAddr, CStr& sName, TavTermErr& err,
                                 CStr& sErr) {
  CStr sAddr = sockAddrToAddress(pAddr);
  struct ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) != 0) {
    err = TavTErr_Failure;
    sErr = "cannot get interfaces";
    return false;
  }
  bool bFound = false;
  for (struct ifaddrs* p = pList; p != nullptr && !bFound; p = p->ifa_next) {
    if (p->ifa_addr == nullptr) continue;
    if (sockAddrToAddress(p->ifa_addr) == sAddr) {
      sName = p->ifa_name;
      bFound = true;
    }
  }
  freeifaddrs(pList);
  if (bFound) return true;
  err = TavTErr_Failure;
  sErr = "cannot find interface";
  return false;
}
