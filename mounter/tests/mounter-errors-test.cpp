// mounter-errors-test.cpp: calls that a mounted remote computer must
// answer as a local file system does, run on the mount and on a local
// folder of the same disk side by side, as root and as a second user
// (uid and gid 65534, in a forked child, on a mount every user may use:
// "--allow-other"). Each row compares the two answers and the state the
// call leaves in the server's folder with the local folder's, and checks
// that the mount shows what the server's folder holds. The rows pin the
// faults the volume once had: a refused owner change answered as done,
// set-id and sticky bits shown that the server never kept, EIO and ENOENT
// for names and paths too long, EIO for a file too large, and a link
// count of 1 for a file deleted while open.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "mounter/tests/remote-mount-fixture.h"

namespace {

using zemo::test::RemoteMount;
using zemo::test::WriteAll;

constexpr uid_t kOther = 65534;               // the second user ("nobody"), and its group
constexpr time_t kMtime = 1500000000;         // the modification time of every prepared file
constexpr off_t kTooLarge = 999999999999999;  // beyond what ext4 holds in one file
constexpr int kLikeLocal = 1;                 // the mount answers what the local folder answers

// How the server's folder compares with the local folder after a call.
enum class EKept {
  kLikeLocal,         // as the local folder
  kUnchanged,         // as before the call (the mount refused it)
  kWithoutSetIdBits,  // as the local folder, less the set-id and sticky bits
};

// One call: it works on the items of a case folder (given as its path),
// and answers 0 (or a value, such as a link count) or minus an errno.
struct SCall {
  const char* pszLabel;
  std::string sItem;  // the item whose state is compared, below the case folder
  std::function<int(const std::string& sFolder)> call;
  int nOnMount = kLikeLocal;  // the mount's answer, when not the local folder's
  EKept eKept = EKept::kLikeLocal;
};

int Answer(int n) { return n < 0 ? -errno : 0; }

int OpenAnswer(int fd) {
  if (fd < 0) return -errno;
  close(fd);
  return 0;
}

int SetTimes(const std::string& sPath, timespec atime, timespec mtime) {
  const timespec times[2] = {atime, mtime};
  return Answer(utimensat(AT_FDCWD, sPath.c_str(), times, 0));
}

std::string ErrName(int nErr) {
  switch (nErr) {
    case ENOENT:
      return "ENOENT";
    case ENAMETOOLONG:
      return "ENAMETOOLONG";
    case EPERM:
      return "EPERM";
    case EACCES:
      return "EACCES";
    case EFBIG:
      return "EFBIG";
    case EIO:
      return "EIO";
    default:
      return "errno " + std::to_string(nErr);
  }
}

std::string AnswerText(int n) { return n < 0 ? ErrName(-n) : std::to_string(n); }

// An item as a local file system shows it: type, mode (bits of `nModeMask`),
// owner, and a file's size and modification time ("recent" within two
// minutes of now) or a folder's names; the errno when it cannot be had.
std::string Describe(const std::string& sFolder, const std::string& sItem,
                     mode_t nModeMask = 07777) {
  const int fd = open(sFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "folder " + ErrName(errno);
  struct stat st;
  std::string s;
  if (fstatat(fd, sItem.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    s = ErrName(errno);
  } else {
    char sz[96];
    snprintf(sz, sizeof sz, "%s %04o %u:%u",
             S_ISDIR(st.st_mode)   ? "dir"
             : S_ISLNK(st.st_mode) ? "link"
                                   : "file",
             static_cast<unsigned>(st.st_mode & nModeMask), static_cast<unsigned>(st.st_uid),
             static_cast<unsigned>(st.st_gid));
    s = sz;
    if (S_ISREG(st.st_mode)) {
      const bool bRecent = std::abs(st.st_mtime - time(nullptr)) < 120;
      s += " size " + std::to_string(st.st_size) + " mtime " +
           (bRecent ? std::string("recent") : std::to_string(st.st_mtime));
    } else if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> names;
      const int fdDir = openat(fd, sItem.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* pDir = fdDir >= 0 ? fdopendir(fdDir) : nullptr;
      while (dirent* p = pDir ? readdir(pDir) : nullptr) {
        const std::string sName = p->d_name;
        if (sName == "." || sName == "..") continue;
        names.push_back(sName.size() > 40 ? std::to_string(sName.size()) + " bytes of " + sName[0]
                                          : sName);
      }
      if (pDir) closedir(pDir);
      std::sort(names.begin(), names.end());
      s += " [";
      for (const std::string& n : names) s += " " + n;
      s += " ]";
    }
  }
  close(fd);
  return s;
}

class MountLikeLocal : public RemoteMount {
 protected:
  MountLikeLocal() { m_mountOptions = {"--allow-other"}; }

  // The case folders "root/c<n>" and "other/c<n>", in the server's folder
  // and in the local one alike, each with the file "f" ("data", 0644, the
  // time `kMtime`) of the folder's user and the file "r" of root (0666);
  // all made before the server starts, so the volume lists them fresh.
  void FillShare() override {
    m_sLocal = m_dir.File("local");
    chmod(m_dir.Path().c_str(), 0755);  // the second user walks to both folders
    chmod(m_sShare.c_str(), 0755);
    mkdir(m_sLocal.c_str(), 0755);
    for (const bool bRoot : {true, false}) {
      const std::vector<SCall> calls = Calls(bRoot);
      for (const std::string& sTop : {m_sShare, m_sLocal}) {
        const std::string sUser = sTop + "/" + UserFolder(bRoot);
        const uid_t id = bRoot ? 0 : kOther;
        ASSERT_EQ(mkdir(sUser.c_str(), 0755), 0) << sUser;
        ASSERT_EQ(chown(sUser.c_str(), id, id), 0);
        for (size_t i = 0; i < calls.size(); i++) {
          const std::string sCase = sUser + "/c" + std::to_string(i);
          ASSERT_EQ(mkdir(sCase.c_str(), 0755), 0) << sCase;
          ASSERT_EQ(chown(sCase.c_str(), id, id), 0);
          MakeFile(sCase + "/f", 0644, id);
          MakeFile(sCase + "/r", 0666, 0);
        }
      }
    }
    // Below the deep case: folders of 200 bytes until one more name would
    // reach PATH_MAX on the mount.
    const std::string sMntCase = Mnt(UserFolder(true) + "/c" + std::to_string(m_nDeepCase));
    while (sMntCase.size() + m_sChain.size() + 201 < PATH_MAX)
      m_sChain += "/" + std::string(200, 'd');
    for (const std::string& sTop : {m_sShare, m_sLocal}) {
      std::string s = sTop + "/" + UserFolder(true) + "/c" + std::to_string(m_nDeepCase);
      for (size_t n = 1; n < m_sChain.size(); n += 201) {
        s += "/" + m_sChain.substr(n, 200);
        ASSERT_EQ(mkdir(s.c_str(), 0755), 0) << strerror(errno);
      }
    }
  }

  static void MakeFile(const std::string& sPath, mode_t mode, uid_t id) {
    WriteAll(sPath, "data");
    ASSERT_EQ(chmod(sPath.c_str(), mode), 0);
    ASSERT_EQ(chown(sPath.c_str(), id, id), 0);
    const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sPath.c_str(), times, 0), 0);
  }

  static std::string UserFolder(bool bRoot) { return bRoot ? "root" : "other"; }

  // The calls of root, or of the second user, on the case folders of its
  // own folder.
  std::vector<SCall> Calls(bool bRoot) {
    const std::string sLong(256, 'a'), sLongest(255, 'a');
    std::vector<SCall> calls;
    auto add = [&](SCall c) { calls.push_back(std::move(c)); };
    const uid_t me = bRoot ? 0 : kOther;
    // Owners: a change the server refuses ("AllowOwnerChange = No") is
    // EPERM, never done; the owner it has can always be given.
    add({"chown to another owner", "f",
         [](const std::string& s) { return Answer(chown((s + "/f").c_str(), 1234, 4321)); },
         bRoot ? -EPERM : kLikeLocal, bRoot ? EKept::kUnchanged : EKept::kLikeLocal});
    add({"chgrp to another group", "f",
         [](const std::string& s) { return Answer(chown((s + "/f").c_str(), -1, 4321)); },
         bRoot ? -EPERM : kLikeLocal, bRoot ? EKept::kUnchanged : EKept::kLikeLocal});
    add({"chown to the owner it has", "f",
         [me](const std::string& s) { return Answer(chown((s + "/f").c_str(), me, me)); }});
    add({"chown -1 -1", "f",
         [](const std::string& s) { return Answer(chown((s + "/f").c_str(), -1, -1)); }});
    // Modes: the server keeps no set-id or sticky bit; the mount shows the
    // mode it kept, and the other bits are set.
    for (const mode_t mode : {04755, 02755, 01777}) {
      add({mode == 04755   ? "chmod 4755"
           : mode == 02755 ? "chmod 2755"
                           : "chmod 1777",
           "f", [mode](const std::string& s) { return Answer(chmod((s + "/f").c_str(), mode)); },
           kLikeLocal, EKept::kWithoutSetIdBits});
    }
    add({"chmod 0751", "f",
         [](const std::string& s) { return Answer(chmod((s + "/f").c_str(), 0751)); }});
    add({"chmod of root's file", "r",
         [](const std::string& s) { return Answer(chmod((s + "/r").c_str(), 0600)); }});
    if (bRoot) {
      add({"mkdir with the sticky bit", "n",
           [](const std::string& s) { return Answer(mkdir((s + "/n").c_str(), 01777)); },
           kLikeLocal, EKept::kWithoutSetIdBits});
    }
    // Names: 255 bytes is the longest name; ENAMETOOLONG beyond it. (Items
    // are made by root only: the server refuses owner changes, so what the
    // second user makes belongs to the server's owner of new items.)
    if (bRoot) {
      add({"create a name of 255 bytes", sLongest, [sLongest](const std::string& s) {
             return OpenAnswer(open((s + "/" + sLongest).c_str(), O_CREAT | O_WRONLY, 0644));
           }});
    }
    add({"create a name of 256 bytes", sLong, [sLong](const std::string& s) {
           return OpenAnswer(open((s + "/" + sLong).c_str(), O_CREAT | O_WRONLY, 0644));
         }});
    add({"mkdir a name of 256 bytes", sLong,
         [sLong](const std::string& s) { return Answer(mkdir((s + "/" + sLong).c_str(), 0755)); }});
    add({"symlink a name of 256 bytes", sLong, [sLong](const std::string& s) {
           return Answer(symlink("f", (s + "/" + sLong).c_str()));
         }});
    add({"rename to a name of 256 bytes", "f", [sLong](const std::string& s) {
           return Answer(rename((s + "/f").c_str(), (s + "/" + sLong).c_str()));
         }});
    add({"stat a name of 256 bytes", "f", [sLong](const std::string& s) {
           struct stat st;
           return Answer(stat((s + "/" + sLong).c_str(), &st));
         }});
    add({"unlink a name of 256 bytes", "f",
         [sLong](const std::string& s) { return Answer(unlink((s + "/" + sLong).c_str())); }});
    // Sizes: a length the server's disk cannot hold is EFBIG, as on ext4.
    add({"truncate to 999,999,999,999,999 bytes", "f",
         [](const std::string& s) { return Answer(truncate((s + "/f").c_str(), kTooLarge)); }});
    add({"ftruncate to 999,999,999,999,999 bytes", "f", [](const std::string& s) {
           const int fd = open((s + "/f").c_str(), O_WRONLY);
           if (fd < 0) return -errno;
           const int n = Answer(ftruncate(fd, kTooLarge));
           close(fd);
           return n;
         }});
    // Times: whole seconds; the access time alone changes nothing kept.
    add({"utimensat: the access time alone", "f", [](const std::string& s) {
           return SetTimes(s + "/f", {1600000000, 0}, {0, UTIME_OMIT});
         }});
    add({"utimensat: the modification time now", "f", [](const std::string& s) {
           return SetTimes(s + "/f", {0, UTIME_OMIT}, {0, UTIME_NOW});
         }});
    add({"utimensat: both times with nanoseconds", "f", [](const std::string& s) {
           return SetTimes(s + "/f", {1600000000, 300000000}, {1550000000, 700000000});
         }});
    add({"utimensat: both times left alone", "f", [](const std::string& s) {
           return SetTimes(s + "/f", {0, UTIME_OMIT}, {0, UTIME_OMIT});
         }});
    add({"utimensat: now on root's file open to all", "r", [](const std::string& s) {
           return SetTimes(s + "/r", {0, UTIME_NOW}, {0, UTIME_NOW});
         }});
    add({"utimensat: given times on root's file", "r", [](const std::string& s) {
           return SetTimes(s + "/r", {1600000000, 0}, {1600000000, 0});
         }});
    // A file deleted while open has no link left.
    add({"fstat of a file unlinked while open: link count", "f", [](const std::string& s) {
           const int fd = open((s + "/f").c_str(), O_RDONLY);
           if (fd < 0) return -errno;
           struct stat st;
           int n = unlink((s + "/f").c_str()) != 0 ? -errno : 0;
           if (n == 0) n = fstat(fd, &st) != 0 ? -errno : static_cast<int>(st.st_nlink);
           close(fd);
           return n;
         }});
    if (bRoot) {
      // A path that reaches PATH_MAX in the server's folder too, made
      // relative to a folder deep below: ENAMETOOLONG, the server's answer
      // (the local folder takes it: the kernel bounds only the name given).
      m_nDeepCase = calls.size();
      add({"mkdirat to a path of PATH_MAX bytes", m_sChain.empty() ? "" : m_sChain.substr(1),
           [this](const std::string& s) {
             const int fd = open((s + m_sChain).c_str(), O_RDONLY | O_DIRECTORY);
             if (fd < 0) return -errno;
             const int n = Answer(mkdirat(fd, std::string(210, 'n').c_str(), 0755));
             close(fd);
             return n;
           },
           -ENAMETOOLONG, EKept::kUnchanged});
    }
    return calls;
  }

  // Runs `call` on `sFolder` in a child of the given user (root, or the
  // second user with no other group), umask 022; its answer.
  static int RunAs(bool bRoot, const std::function<int(const std::string&)>& call,
                   const std::string& sFolder) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1000;
    const pid_t pid = fork();
    if (pid == 0) {
      const gid_t group = kOther;
      int n = -1000;
      if (bRoot || (setgroups(1, &group) == 0 && setgid(kOther) == 0 && setuid(kOther) == 0)) {
        umask(022);
        n = call(sFolder);
      }
      if (write(fds[1], &n, sizeof n) != sizeof n) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    int n = -1001;
    pollfd p = {fds[0], POLLIN, 0};
    if (pid > 0 && poll(&p, 1, 120000) == 1 && read(fds[0], &n, sizeof n) != sizeof n) n = -1002;
    close(fds[0]);
    if (pid > 0) {
      if (n == -1001) kill(pid, SIGKILL);  // the guard: a call that never came back
      waitpid(pid, nullptr, 0);
    }
    return n;
  }

  void RunTable(bool bRoot) {
    const std::vector<SCall> calls = Calls(bRoot);
    for (size_t i = 0; i < calls.size(); i++) {
      const SCall& c = calls[i];
      const std::string sCase = UserFolder(bRoot) + "/c" + std::to_string(i);
      const std::string sMnt = Mnt(sCase), sSrv = Srv(sCase), sLocal = m_sLocal + "/" + sCase;
      const std::string sBefore = Describe(sSrv, c.sItem);
      const int nLocal = RunAs(bRoot, c.call, sLocal);
      const int nMount = RunAs(bRoot, c.call, sMnt);
      const int nWanted = c.nOnMount == kLikeLocal ? nLocal : c.nOnMount;
      EXPECT_EQ(AnswerText(nMount), AnswerText(nWanted))
          << c.pszLabel << " (the local folder answers " << AnswerText(nLocal) << ")";
      const std::string sServer = Describe(sSrv, c.sItem);
      switch (c.eKept) {
        case EKept::kLikeLocal:
          EXPECT_EQ(sServer, Describe(sLocal, c.sItem)) << c.pszLabel << ": the server's folder";
          break;
        case EKept::kUnchanged:
          EXPECT_EQ(sServer, sBefore) << c.pszLabel << ": the server's folder";
          break;
        case EKept::kWithoutSetIdBits:
          EXPECT_EQ(sServer, Describe(sLocal, c.sItem, 0777))
              << c.pszLabel << ": the server's folder";
          break;
      }
      EXPECT_EQ(Describe(sMnt, c.sItem), sServer) << c.pszLabel << ": the mount";
    }
  }

  std::string m_sLocal;  // the local folder, beside the server's
  std::string m_sChain;  // "/ddd.../ddd...": the folders below the deep case
  size_t m_nDeepCase = 0;
};

TEST_F(MountLikeLocal, AnswersOfRootAreThoseOfALocalFolder) { RunTable(true); }

TEST_F(MountLikeLocal, AnswersOfASecondUserAreThoseOfALocalFolder) { RunTable(false); }

// The transfer protocol keeps no access time and times in whole seconds:
// the mount shows the modification time as the access time.
TEST_F(MountLikeLocal, TheAccessTimeShowsTheModificationTime) {
  const std::string sFile = Mnt("root/c0/f");
  const timespec times[2] = {{1600000000, 0}, {1550000000, 700000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, sFile.c_str(), times, 0), 0) << strerror(errno);
  struct stat st;
  ASSERT_EQ(stat(sFile.c_str(), &st), 0) << strerror(errno);
  EXPECT_EQ(st.st_mtim.tv_sec, 1550000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  EXPECT_EQ(st.st_atim.tv_sec, st.st_mtim.tv_sec);
}

}  // namespace
