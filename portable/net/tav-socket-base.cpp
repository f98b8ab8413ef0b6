// tav-socket-base.cpp: start-up and shutdown of the socket layer and the
// socket error form.
//
// The error table is keyed by errno names, not numbers, so that each row
// means the same condition on every platform; lookup runs in table order.
#include "portable/net/tav-socket-base.h"

#include <sys/socket.h>

#include <cerrno>
#include <csignal>

#include "portable/formats/tav-registry.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

std::atomic<bool> g_bTavSocketStarted{false};
std::atomic<uint32_t> g_bForwFlipTest{0};
std::atomic<uint32_t> g_bDisableUPNP{0};
std::atomic<uint32_t> g_nConveyorDepth{10};
std::atomic<int64_t> g_nTotalBytesSent{0};
std::atomic<int64_t> g_nTotalBytesRecd{0};

// Defined with the proxy loaders (tav-socket-proxy-env.cpp).
extern TavSocketProxyLoaderFunc g_pfnTavSocketProxyLoader;

namespace {

struct SockErrorRow {
  int nErrno;
  const char* pszText;
};

// The spellings are the texts users and logs have always seen; keep them.
const SockErrorRow sock_errors[] = {
    {EINTR, "Interrupted"},
    {EBADF, "Bad socket descriptor"},
    {EACCES, "Permission to access socket is denied (need a proxy?)"},
    {EFAULT, "Buffer is not in a valid part of user address space"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "No more file descriptors are available"},
    {EWOULDBLOCK, "Timeout (EWOULDBLOCK)"},
    {EINPROGRESS, "Connection on non-blocking socket in progress"},
    {EALREADY, "Already tried to connect on non-blocking socket"},
    {ENOTSOCK, "The decriptor is not socket"},
    {EDESTADDRREQ, "Destination address is required"},
    {EMSGSIZE, "Message size is larger than maximum supporetd for datagram"},
    {EPROTOTYPE, "Wrong protocol for the socket"},
    {ENOPROTOOPT, "Unknown or unsupported option"},
    {EPROTONOSUPPORT, "The specified protocol is not supported"},
    {ESOCKTNOSUPPORT, "The specified socket type is not supported"},
    {EOPNOTSUPP, "Operation not supported"},
    {EPFNOSUPPORT, "PF not supported (?)"},
    {EAFNOSUPPORT, "Address family not supported"},
    {EADDRINUSE, "Address is already in use"},
    {EADDRNOTAVAIL, "Address is not available on remote machine"},
    {EPIPE, "Broken pipe (upload/download dropped by other party)"},
    {ENETDOWN, "Network subsystem has failed"},
    {ENETUNREACH, "Network is unreachable"},
    {ENETRESET, "Connection was dropped"},
    {ECONNABORTED, "Connection was aborted due to timeout or other failure"},
    {ECONNRESET, "Connection was reset by remote machine"},
    {ENOBUFS, "No buffers left"},
    {EISCONN, "Socket is already connected"},
    {ENOTCONN, "Socket is not connected"},
    {ESHUTDOWN, "The socket has been already shutdown"},
    {ETOOMANYREFS, "Too many refs"},
    {ETIMEDOUT, "Time out"},
    {ECONNREFUSED, "Connection refused"},
    {ELOOP, "Too many symbolic links while translating the name"},
    {ENAMETOOLONG, "Name too long"},
    {EHOSTDOWN, "Host down"},
    {EHOSTUNREACH, "Host unreachable"},
};

const char kSignalErr[] = "cannot set to ignore signal";

void LoadProxySettings() {
  TavSocketProxyReport report;
  TavTermErr err;
  CStr sErr;
  if (g_pfnTavSocketProxyLoader(report, err, sErr)) {
    if (report.bHasHost) {
      g_lf.WriteDateLogFmtA("TavSocketStartUp: proxy settings read at %s: %s\n",
                            report.sSource.GetRawString(), report.sLogForm.GetRawString());
    }
  } else if (err != TavTerr_NotFound) {
    g_lf.WriteDateLogFmtA("TavSocketStartUp: cannot read proxy settings at %s: %s\n",
                          report.sSource.GetRawString(), sErr.GetRawString());
  }
}

// Each switch keeps its current value (the default) when the registry has
// none.
void ReadSwitch(std::atomic<uint32_t>& nSwitch, const char16_t* pszName) {
  uint32_t nValue = nSwitch.load(std::memory_order_relaxed);
  GfGetKeyValueSilent(nValue, u"HKEY_LOCAL_MACHINE", u"Software\\Tavro Systems\\Quorvane", pszName,
                      kTavRegKeyRead);
  nSwitch.store(nValue, std::memory_order_relaxed);
}

// The process-wide form of keeping SIGPIPE off: a blocked signal would
// protect only the thread that blocked it. A handler the program installed
// already keeps the process alive, so only the default action is replaced.
bool IgnoreSigPipe() {
  struct sigaction old = {};
  if (sigaction(SIGPIPE, nullptr, &old) != 0) return false;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return true;
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  return sigaction(SIGPIPE, &ign, nullptr) == 0;
}

}  // namespace

bool TavSocketStartUp(TavTermErr& err, CStr& sErr) {
  if (g_bTavSocketStarted.exchange(true)) return true;
  LoadProxySettings();
  ReadSwitch(g_bForwFlipTest, u"ForwFlipTest");
  ReadSwitch(g_bDisableUPNP, u"DisableUPNP");
  ReadSwitch(g_nConveyorDepth, u"ConveyorDepth");
  if (!IgnoreSigPipe()) {
    err = TavTErr_Failure;
    sErr = kSignalErr;
    return false;
  }
  return true;
}

bool TavSocketShutDown(CStr& sErr) {
  (void)sErr;
  g_bTavSocketStarted.store(false);
  return true;
}

const char* TavSockErrorText(int nErrno) {
  for (const SockErrorRow& row : sock_errors) {
    if (row.nErrno == nErrno) return row.pszText;
  }
  return nullptr;
}

bool TavSockSetError(int nErrno, int hSock, const char* pszAction, const char* pszDescr,
                     TavTermErr& err, CStr& sErr) {
  (void)hSock;
  sErr.Format("[%s %s]: ", pszAction != nullptr ? pszAction : "",
              pszDescr != nullptr ? pszDescr : "");
  const char* pszText = TavSockErrorText(nErrno);
  if (pszText != nullptr) {
    sErr += pszText;
  } else {
    sErr.AppendFormat("Socket Error %d", nErrno);
  }
  if (nErrno == EMFILE) {
    err = TavTErr_NoResources;
  } else if (nErrno == EBADF || nErrno == EINVAL) {
    err = TavTErr_Failure;
  } else {
    err = TavTErr_Network;
  }
  return false;
}

void TavSockSetupSockError(int hSock, const char* pszAction, const char* pszDescr, TavTermErr& err,
                           CStr& sErr) {
  int nPending = 0;
  socklen_t nLen = sizeof(nPending);
  if (getsockopt(hSock, SOL_SOCKET, SO_ERROR, &nPending, &nLen) != 0) nPending = errno;
  if (nPending == 0) {
    err = TavTErr_Failure;
    sErr = "Unknown socket error";
    return;
  }
  TavSockSetError(nPending, hSock, pszAction, pszDescr, err, sErr);
}

bool block_signal(int nSignal, bool bBlock, CStr& sErr) {
  sigset_t set;
  sigemptyset(&set);
  if (nSignal >= 1 && nSignal <= 32) sigaddset(&set, nSignal);
  if (pthread_sigmask(bBlock ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr) != 0) {
    sErr = kSignalErr;
    return false;
  }
  return true;
}

CTime TavTimeAheadSeconds(int nSeconds) {
  return CTime::GetCurrentTime() + CTimeSpan(static_cast<int64_t>(nSeconds));
}
