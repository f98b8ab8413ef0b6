// smbd-peer.h: Samba's smbd as the peer of the SMB client's tests, and of
// the SMB share file system's later: started by the test itself in the
// foreground on a free loopback port, with a private smb.conf and private
// state, lock, cache and password folders under the test's temporary
// folder; never as a system service. One user, the test runner's own Unix
// user, is added with `smbpasswd -c <conf>`.
//
//   zemo::test::CSmbdPeer smbd(tmp.Path());
//   smbd.m_sMaxProtocol = "SMB3_11";
//   smbd.m_sExtraGlobal = "server signing = mandatory\n";
//   if (!smbd.Start(sWhy)) GTEST_SKIP() << sWhy;
//   ... connect to 127.0.0.1:smbd.Port() as smbd.User() / smbd.Password(),
//   share "share" (folder smbd.ShareDir()).
//
// smbd needs root (it becomes the user for each session); `Start` refuses
// with a reason as any other user, so a test can skip with that message.
// Not thread-safe: one test drives one peer.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "testsupport/peer-process.h"

namespace zemo::test {

class CSmbdPeer {
 public:
  static constexpr const char kProgram[] = "/usr/sbin/smbd";
  static constexpr const char kSmbpasswd[] = "/usr/bin/smbpasswd";

  // `sFolder` must exist and outlive the object.
  explicit CSmbdPeer(std::string sFolder) : m_sFolder(std::move(sFolder)) {}
  ~CSmbdPeer() { Stop(); }

  // "server min protocol" and "server max protocol".
  std::string m_sMinProtocol = "SMB2_02";
  std::string m_sMaxProtocol = "SMB3_11";
  // Lines added to [global] and to the share "share".
  std::string m_sExtraGlobal;
  std::string m_sExtraShare;
  // Further sections (more shares), appended as they are.
  std::string m_sExtraSections;
  std::string m_sPassword = "Secret-Pw-1";

  // Writes the configuration, adds the user and starts smbd; true once it
  // accepts connections. False with the reason in `sWhy`.
  bool Start(std::string& sWhy) {
    if (geteuid() != 0) {
      sWhy = "smbd needs root to serve sessions; not running as root";
      return false;
    }
    if (!HaveProgram(kProgram) || !HaveProgram(kSmbpasswd)) {
      sWhy = "smbd or smbpasswd not installed (Debian package samba)";
      return false;
    }
    passwd* pw = getpwuid(geteuid());
    if (!pw) {
      sWhy = "no user name for this process";
      return false;
    }
    m_sUser = pw->pw_name;
    for (const char* psz : {"state", "lock", "cache", "private", "pid", "log", "share"})
      mkdir((m_sFolder + "/" + psz).c_str(), 0755);
    // A port picked free can be taken by another test's peer before smbd
    // binds it: smbd then cannot listen and ends, and another port is tried.
    m_peer.RequireOwnListener(true);
    for (int nTry = 0; nTry < 3; nTry++) {
      m_nPort = FreeLoopbackPort();
      if (StartOnPort(sWhy)) return true;
    }
    return false;
  }
  void Stop() { m_peer.Stop(); }
  // Starts smbd again on the same port and configuration (after Stop).
  bool Restart() {
    int nPort = m_nPort;
    return m_peer.Start({"/usr/bin/setsid", kProgram, "--foreground", "--no-process-group",
                         "--configfile=" + Conf(), "--debug-stdout", "-d0"},
                        nPort);
  }

  int Port() const { return m_nPort; }
  const std::string& User() const { return m_sUser; }
  const std::string& Password() const { return m_sPassword; }
  std::string ShareDir() const { return m_sFolder + "/share"; }
  std::string Conf() const { return m_sFolder + "/smb.conf"; }

 private:
  bool StartOnPort(std::string& sWhy) {
    std::string sConf = Conf();
    {
      std::ofstream f(sConf);
      f << "[global]\n"
        << "  server role = standalone server\n"
        << "  smb ports = " << m_nPort << "\n"
        << "  interfaces = 127.0.0.1\n  bind interfaces only = yes\n"
        << "  state directory = " << m_sFolder << "/state\n"
        << "  lock directory = " << m_sFolder << "/lock\n"
        << "  cache directory = " << m_sFolder << "/cache\n"
        << "  private dir = " << m_sFolder << "/private\n"
        << "  pid directory = " << m_sFolder << "/pid\n"
        << "  ncalrpc dir = " << m_sFolder << "/state/ncalrpc\n"
        << "  log file = " << m_sFolder << "/log/log.%m\n"
        << "  passdb backend = tdbsam:" << m_sFolder << "/private/passdb.tdb\n"
        << "  disable netbios = yes\n  load printers = no\n  printcap name = /dev/null\n"
        << "  disable spoolss = yes\n"
        << "  server min protocol = " << m_sMinProtocol << "\n"
        << "  server max protocol = " << m_sMaxProtocol << "\n"
        << m_sExtraGlobal << "\n"
        << "[share]\n  path = " << ShareDir() << "\n  read only = no\n"
        << m_sExtraShare << "\n"
        << m_sExtraSections << "\n";
    }
    std::string sPwFile = m_sFolder + "/pw.txt";
    {
      std::ofstream f(sPwFile);
      f << m_sPassword << "\n" << m_sPassword << "\n";
    }
    std::string sCmd = std::string(kSmbpasswd) + " -c " + sConf + " -s -a " + m_sUser + " < " +
                       sPwFile + " > /dev/null 2>&1";
    if (std::system(sCmd.c_str()) != 0) {
      sWhy = "smbpasswd could not add the user";
      return false;
    }
    int nPort = m_nPort;
    // smbd signals its whole process group when it ends; in a session of
    // its own (setsid runs it in place, same pid) that group is its own.
    if (!m_peer.Start({"/usr/bin/setsid", kProgram, "--foreground", "--no-process-group",
                       "--configfile=" + sConf, "--debug-stdout", "-d0"},
                      nPort)) {
      sWhy = "smbd did not start";
      return false;
    }
    return true;
  }

  std::string m_sFolder;
  std::string m_sUser;
  int m_nPort = -1;
  CPeerProcess m_peer;
};

}  // namespace zemo::test
