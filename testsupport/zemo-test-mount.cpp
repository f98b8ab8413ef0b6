// zemo-test-mount.cpp: a tool for tests and benchmarks (not installed)
// that mounts a remote computer through the client's mount point
// (`ZemoMountPoint`, mounter/zm-mount-point.h), so that what the tests and
// benchmarks measure is the product's own road.
//
//   ZEMO_MOUNT_PASSWORD=pw zemo-test-mount [--cacert FILE] [--cache DIR]
//       [--reconnect SECONDS] [--allow-other] qztps://127.0.0.1:PORT/ USER
//       [MOUNT-FOLDER]
//
// --allow-other lets every user of this system use the volume, not only
// the one who mounted it; the kernel checks each access against the modes
// and owners the volume shows (a user's mount needs "user_allow_other" in
// /etc/fuse.conf).
// --reconnect sets the connection's reconnect window (how long a lost
// connection is tried again before an operation fails; 300 seconds
// without it), so that tests of a silent network end soon.
// Without a folder the volume is mounted on "~/Zemo/<mounted name>" (with
// -1 to -9 appended when that name is taken).
// The password comes from the environment variable ZEMO_MOUNT_PASSWORD,
// or else from the first line of standard input; never from the command
// line. With --cacert the TLS clients also trust that certificate (the
// test server's own). Prints "mounted <folder>" once the kernel answered
// the mount, and stays until SIGTERM or SIGINT: then every open file is
// flushed to the server, the volume is unmounted and the tool exits 0.
// Log lines go to standard error (failures only; all of them with
// ZEMO_MOUNT_VERBOSE set). A failed mount prints "mount failed: <reason>" and exits 1.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounter-hooks.h"
#include "testsupport/tls-trust.h"

namespace {

using CStr = TAV::CStringT<char>;

// The cache folder of --cache, given to the mount point as the client's
// option would be.
CStr g_sCacheOption;
ZemoProgramOptions TestMountOptions() {
  ZemoProgramOptions opts;
  opts.m_sCachePath = g_sCacheOption;
  return opts;
}

int Usage() {
  fprintf(stderr,
          "usage: zemo-test-mount [--cacert FILE] [--cache DIR] [--reconnect SECONDS] "
          "[--allow-other] URL USER [MOUNT-FOLDER]\n"
          "(password in ZEMO_MOUNT_PASSWORD or on standard input)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sCaCert, sCache;
  int nReconnect = 0;
  bool bAllowOther = false;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    if (strcmp(argv[i], "--allow-other") == 0) {
      bAllowOther = true;
      continue;
    }
    const char* pszValue = i + 1 < argc ? argv[i + 1] : nullptr;
    if (pszValue == nullptr) return Usage();
    if (strcmp(argv[i], "--cacert") == 0)
      sCaCert = pszValue;
    else if (strcmp(argv[i], "--cache") == 0)
      sCache = pszValue;
    else if (strcmp(argv[i], "--reconnect") == 0 && atoi(pszValue) > 0)
      nReconnect = atoi(pszValue);
    else
      return Usage();
    i++;
  }
  if (argc - i != 3 && argc - i != 2) return Usage();
  std::string sPassword;
  if (const char* p = getenv("ZEMO_MOUNT_PASSWORD"); p != nullptr) {
    sPassword = p;
    unsetenv("ZEMO_MOUNT_PASSWORD");
  } else if (!std::getline(std::cin, sPassword)) {
    fprintf(stderr, "no password on standard input\n");
    return 2;
  }
  std::string sWhy;
  if (!sCaCert.empty() && !zemo::test::TrustCertificateFile(sCaCert.c_str(), sWhy)) {
    fprintf(stderr, "cannot trust %s: %s\n", sCaCert.c_str(), sWhy.c_str());
    return 2;
  }
  // The signals are taken by sigwait below; every thread inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  QzConnectInfo conn;
  conn.m_sUrlA = argv[i];
  conn.m_sUserIdA = argv[i + 1];
  conn.SetPwd(sPassword.c_str());
  if (nReconnect > 0) conn.m_nonper.m_nReconnectSeconds = nReconnect;
  sPassword.assign(sPassword.size(), '\0');
  g_sCacheOption = sCache.c_str();
  g_pZmGetProgramOptions = &TestMountOptions;
  ZemoMountPoint mp;
  mp.m_conn = conn;
  mp.m_sName = conn.m_sUrlA;
  mp.m_pUserActivity = &g_userActivity;
  // Failures only, unless ZEMO_MOUNT_VERBOSE asks for the protocol's lines.
  mp.Volume().progress().setLevel(getenv("ZEMO_MOUNT_VERBOSE") != nullptr ? 4 : 1);
  if (argc - i == 3) mp.SetMountFolder(argv[i + 2]);
  mp.SetAllowOther(bAllowOther);
  TavTermErr err;
  CStr sErr;
  if (!mp.MountDrive(false, err, sErr) || !mp.WaitMounted(150)) {
    if (sErr.IsEmpty()) sErr = mp.GetState(false).m_sErr;
    if (sErr.IsEmpty()) sErr = "the volume was not mounted in time";
    printf("mount failed: %s\n", sErr.GetRawString());
    fflush(stdout);
    return 1;
  }
  printf("mounted %s\n", mp.MountFolder().GetRawString());
  fflush(stdout);
  // Ends on a signal, or when the volume went away by itself (the mount
  // point's thread then ends it and leaves the status Offline).
  for (;;) {
    timespec t{1, 0};
    int nSig = sigtimedwait(&set, nullptr, &t);
    if (nSig == SIGTERM || nSig == SIGINT || mp.GetStatus() != eZmMsMounted) break;
  }
  const bool bByItself = mp.GetStatus() != eZmMsMounted;
  const CStr sLast = mp.Volume().lastError();
  mp.StartUnmountDrive(true, err, sErr);
  mp.WaitUnmountDrive(err, sErr);
  printf("unmounted\n");
  fflush(stdout);
  return bByItself && !sLast.IsEmpty() ? 1 : 0;
}
