// mounter-posix-test.cpp: what a POSIX suite checks of a mounted remote
// computer (mounted with "--allow-other", as such a suite runs it), as a
// table of system calls on the mount, each checked with the stat fields
// the real calls give back and against the server's folder:
// - special files (a FIFO, devices, a bound Unix socket) are refused
//   EPERM, as file systems without special files refuse them, and leave
//   nothing behind;
// - chmod, chown and rename change the item's change time (to the time of
//   the change: the server's records carry none), never its modification
//   time;
// - a renamed item keeps its owner at once (the server's);
// - a folder's link count is 2 and one more per subfolder where its
//   listing is known, else 1 ("not counted");
// - a link's target is text: a component of it may be longer than a name;
// - a path is bounded as the kernel bounds it, by each request's own path:
//   a folder deep below the mount's top, whose path from the top of the
//   system is longer than PATH_MAX, still takes a new item.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "mounter/tests/remote-mount-fixture.h"

namespace {

using zemo::test::Exists;
using zemo::test::RemoteMount;
using zemo::test::WriteAll;

constexpr uid_t kOwner = 65534;        // the owner of the prepared items ("nobody")
constexpr time_t kMtime = 1500000000;  // the modification time of the prepared items

int Answer(int n) { return n < 0 ? -errno : 0; }

// Lists a folder as `ls` does: the number of its names ("." and ".."
// included), or minus the errno.
int List(const std::string& sPath) {
  DIR* d = opendir(sPath.c_str());
  if (d == nullptr) return -errno;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// The seconds of the clock the volume reads for the times of its changes.
time_t Now() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec;
}

// What the mount shows of one item after a call; the errno when the item
// cannot be had.
struct SShown {
  int nErr = 0;
  struct stat st = {};
};

SShown Lstat(const std::string& sPath) {
  SShown s;
  if (lstat(sPath.c_str(), &s.st) != 0) s.nErr = errno;
  return s;
}

// One row: the call on its case folder, its wanted answer, then the check
// of what the mount shows of `sItem` (between `tBefore` and `tAfter`, the
// clock's seconds around the call).
struct SRow {
  const char* pszLabel;
  std::function<int(const std::string& sCase)> call;
  int nAnswer;
  std::string sItem;
  std::function<void(const SShown& shown, time_t tBefore, time_t tAfter, const std::string& sSrv)>
      check;
};

class MountPosix : public RemoteMount {
 protected:
  MountPosix() { m_mountOptions = {"--allow-other"}; }
  // The mount folder has a long name, so that paths from the top of the
  // system reach PATH_MAX on the mount long before they do in the
  // server's folder.
  bool MountsWithTool() const override { return false; }
  void SetUp() override {
    RemoteMount::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    rmdir(m_sMnt.c_str());
    m_sMnt = m_dir.File(std::string(kMountNameLength, 'm'));
    ASSERT_EQ(mkdir(m_sMnt.c_str(), 0755), 0) << strerror(errno);
    ASSERT_NO_FATAL_FAILURE(Mount());
  }

  // The case folders "c<n>" of the server's folder, each with the file "f"
  // and the folder "d" ("nobody"'s, at `kMtime`), "d" holding the folders
  // "a" and "b" and the file "g"; below the deep case, folders of 100
  // bytes until the server's path of one more name of 100 bytes is just
  // short of PATH_MAX (on the mount it is over by the mount folder's name).
  void FillShare() override {
    chmod(m_dir.Path().c_str(), 0755);
    chmod(m_sShare.c_str(), 0755);
    for (size_t i = 0; i < Rows().size(); i++) {
      const std::string sCase = m_sShare + "/c" + std::to_string(i);
      ASSERT_EQ(mkdir(sCase.c_str(), 0777), 0) << sCase;
      for (const char* psz : {"/d", "/d/a", "/d/b"})
        ASSERT_EQ(mkdir((sCase + psz).c_str(), 0755), 0);
      WriteAll(sCase + "/f", "data");
      WriteAll(sCase + "/d/g", "data");
      for (const char* psz : {"/f", "/d/g", "/d/a", "/d/b", "/d", ""}) Own(sCase + psz);
    }
    std::string s = m_sShare + "/c" + std::to_string(DeepCase());
    while (s.size() + 2 * (1 + kDeepName) < PATH_MAX - 10) {
      s += "/" + std::string(kDeepName, 'd');
      ASSERT_EQ(mkdir(s.c_str(), 0777), 0) << strerror(errno);
      m_nDeepLevels++;
    }
  }
  static void Own(const std::string& sPath) {
    ASSERT_EQ(lchown(sPath.c_str(), kOwner, kOwner), 0) << sPath;
    const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, sPath.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << sPath;
  }

  static constexpr size_t kMountNameLength = 200;
  static constexpr size_t kDeepName = 100;

  size_t DeepCase() { return Rows().size() - 1; }

  // The checks of one kind.
  static auto Refused(const char* pszWhat) {
    return [pszWhat](const SShown& shown, time_t, time_t, const std::string& sSrv) {
      EXPECT_EQ(shown.nErr, ENOENT) << pszWhat << ": nothing on the mount";
      EXPECT_FALSE(Exists(sSrv)) << pszWhat << ": nothing in the server's folder";
    };
  }
  static auto Changed(const char* pszWhat, uid_t owner) {
    return [pszWhat, owner](const SShown& shown, time_t tBefore, time_t tAfter,
                            const std::string& sSrv) {
      ASSERT_EQ(shown.nErr, 0) << pszWhat << ": " << strerror(shown.nErr);
      EXPECT_GE(shown.st.st_ctim.tv_sec, tBefore) << pszWhat << ": the change time";
      EXPECT_LE(shown.st.st_ctim.tv_sec, tAfter) << pszWhat << ": the change time";
      EXPECT_EQ(shown.st.st_mtim.tv_sec, kMtime) << pszWhat << ": the modification time";
      EXPECT_EQ(shown.st.st_uid, owner) << pszWhat << ": the owner";
      EXPECT_EQ(shown.st.st_gid, owner) << pszWhat << ": the group";
      struct stat srv;
      ASSERT_EQ(lstat(sSrv.c_str(), &srv), 0) << pszWhat << ": in the server's folder";
      EXPECT_EQ(srv.st_uid, shown.st.st_uid) << pszWhat << ": the server's owner";
      EXPECT_EQ(srv.st_mode, shown.st.st_mode) << pszWhat << ": the server's mode";
    };
  }
  static auto Links(nlink_t n) {
    return [n](const SShown& shown, time_t, time_t, const std::string& sSrv) {
      ASSERT_EQ(shown.nErr, 0) << strerror(shown.nErr);
      EXPECT_EQ(shown.st.st_nlink, n);
      struct stat srv;
      ASSERT_EQ(lstat(sSrv.c_str(), &srv), 0);
      EXPECT_EQ(shown.st.st_nlink, srv.st_nlink) << "the server's folder";
    };
  }

  std::vector<SRow> Rows() {
    std::vector<SRow> rows;
    const std::string sLongPart(300, 't');
    rows.push_back({"mkfifo",
                    [](const std::string& s) { return Answer(mkfifo((s + "/p").c_str(), 0644)); },
                    -EPERM, "p", Refused("mkfifo")});
    rows.push_back({"mknod of a character device",
                    [](const std::string& s) {
                      return Answer(mknod((s + "/c").c_str(), S_IFCHR | 0644, makedev(1, 3)));
                    },
                    -EPERM, "c", Refused("mknod of a character device")});
    rows.push_back({"mknod of a block device",
                    [](const std::string& s) {
                      return Answer(mknod((s + "/b").c_str(), S_IFBLK | 0644, makedev(7, 0)));
                    },
                    -EPERM, "b", Refused("mknod of a block device")});
    rows.push_back(
        {"mknod of a FIFO",
         [](const std::string& s) { return Answer(mknod((s + "/q").c_str(), S_IFIFO | 0644, 0)); },
         -EPERM, "q", Refused("mknod of a FIFO")});
    rows.push_back({"bind of a Unix socket",
                    [](const std::string& s) {
                      // A relative name: a socket's path has room for 107 bytes.
                      const int fdDir = open(s.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      if (fdDir < 0) return -errno;
                      const int fdCwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      int n = fchdir(fdDir) != 0 ? -errno : 0;
                      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                      sockaddr_un a = {};
                      a.sun_family = AF_UNIX;
                      strcpy(a.sun_path, "sock");
                      if (n == 0) n = Answer(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
                      close(fd);
                      if (fchdir(fdCwd) != 0) n = -1000;
                      close(fdCwd);
                      close(fdDir);
                      return n;
                    },
                    -EPERM, "sock", Refused("bind of a Unix socket")});
    rows.push_back({"chmod",
                    [](const std::string& s) { return Answer(chmod((s + "/f").c_str(), 0600)); }, 0,
                    "f", Changed("chmod", kOwner)});
    rows.push_back({"chmod of a folder",
                    [](const std::string& s) { return Answer(chmod((s + "/d").c_str(), 0700)); }, 0,
                    "d", Changed("chmod of a folder", kOwner)});
    rows.push_back(
        {"chown to the owner it has",
         [](const std::string& s) { return Answer(chown((s + "/f").c_str(), kOwner, kOwner)); }, 0,
         "f", Changed("chown", kOwner)});
    rows.push_back({"chown -1 -1",
                    [](const std::string& s) { return Answer(chown((s + "/f").c_str(), -1, -1)); },
                    0, "f", Changed("chown -1 -1", kOwner)});
    rows.push_back({"rename",
                    [](const std::string& s) {
                      return Answer(rename((s + "/f").c_str(), (s + "/renamed").c_str()));
                    },
                    0, "renamed", Changed("rename", kOwner)});
    rows.push_back({"rename of a folder",
                    [](const std::string& s) {
                      return Answer(rename((s + "/d").c_str(), (s + "/moved").c_str()));
                    },
                    0, "moved", Changed("rename of a folder", kOwner)});
    rows.push_back({"rename into a folder",
                    [](const std::string& s) {
                      return Answer(rename((s + "/f").c_str(), (s + "/d/a/f").c_str()));
                    },
                    0, "d/a/f", Changed("rename into a folder", kOwner)});
    // A folder's link count counts its subfolders once its listing is
    // known (a listing, or the look-ups and changes in it); before that it
    // is 1, "not counted", never a count of 2 that claims none.
    rows.push_back({"a listed folder with two subfolders",
                    [](const std::string& s) { return List(s + "/d"); }, 2 + 3, "d", Links(4)});
    rows.push_back({"a listed folder without subfolders",
                    [](const std::string& s) { return List(s + "/d/a"); }, 2, "d/a", Links(2)});
    rows.push_back({"mkdir in a folder",
                    [](const std::string& s) { return Answer(mkdir((s + "/d/c").c_str(), 0755)); },
                    0, "d", Links(5)});
    rows.push_back({"rmdir in a folder",
                    [](const std::string& s) { return Answer(rmdir((s + "/d/a").c_str())); }, 0,
                    "d", Links(3)});
    rows.push_back({"a folder never listed", [](const std::string&) { return 0; }, 0, "d",
                    [](const SShown& shown, time_t, time_t, const std::string&) {
                      ASSERT_EQ(shown.nErr, 0) << strerror(shown.nErr);
                      EXPECT_EQ(shown.st.st_nlink, 1u) << "not counted";
                    }});
    rows.push_back({"symlink whose target has a part of 300 bytes",
                    [sLongPart](const std::string& s) {
                      const std::string sTarget = "../" + sLongPart + "/x";
                      int n = Answer(symlink(sTarget.c_str(), (s + "/l").c_str()));
                      char buf[PATH_MAX];
                      const ssize_t nLen =
                          n == 0 ? readlink((s + "/l").c_str(), buf, sizeof buf) : 0;
                      if (n == 0 && std::string(buf, nLen > 0 ? nLen : 0) != sTarget) n = -1000;
                      return n;
                    },
                    0, "l",
                    [sLongPart](const SShown& shown, time_t, time_t, const std::string& sSrv) {
                      ASSERT_EQ(shown.nErr, 0) << strerror(shown.nErr);
                      EXPECT_TRUE(S_ISLNK(shown.st.st_mode));
                      EXPECT_EQ(shown.st.st_size, static_cast<off_t>(sLongPart.size() + 5));
                      char buf[PATH_MAX];
                      const ssize_t n = readlink(sSrv.c_str(), buf, sizeof buf);
                      EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "../" + sLongPart + "/x");
                    }});
    // Last: the deep case. Its folder is opened step by step (its path
    // from the top of the system is too long for one call) and the new
    // folder made relative to it, as in a working folder down there.
    rows.push_back({"mkdirat below a folder whose path reaches PATH_MAX on the mount",
                    [this](const std::string& s) {
                      int fd = open(s.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      for (int i = 0; i < m_nDeepLevels && fd >= 0; i++) {
                        const int fdNext = openat(fd, std::string(kDeepName, 'd').c_str(),
                                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                        close(fd);
                        fd = fdNext;
                      }
                      if (fd < 0) return -errno;
                      int n = Answer(mkdirat(fd, std::string(kDeepName, 'n').c_str(), 0755));
                      struct stat st;
                      if (n == 0)
                        n = Answer(fstatat(fd, std::string(kDeepName, 'n').c_str(), &st, 0));
                      close(fd);
                      return n;
                    },
                    0, "", nullptr});
    return rows;
  }
  int m_nDeepLevels = 0;
};

TEST_F(MountPosix, CallsAnswerAndShowWhatAPosixFileSystemDoes) {
  const std::vector<SRow> rows = Rows();
  for (size_t i = 0; i < rows.size(); i++) {
    const SRow& r = rows[i];
    const std::string sCase = "c" + std::to_string(i);
    // The case folder is looked at before the call, as a suite does.
    struct stat st;
    if (!r.sItem.empty()) lstat(Mnt(sCase + "/" + r.sItem).c_str(), &st);
    const time_t tBefore = Now();
    const int n = r.call(Mnt(sCase));
    const time_t tAfter = Now();
    EXPECT_EQ(n, r.nAnswer) << r.pszLabel << ": " << (n < 0 ? strerror(-n) : "");
    if (r.check)
      r.check(Lstat(Mnt(sCase + "/" + r.sItem)), tBefore, tAfter, Srv(sCase + "/" + r.sItem));
  }
  // The deep case's folder reached the server.
  std::string s = Srv("c" + std::to_string(DeepCase()));
  for (int i = 0; i < m_nDeepLevels; i++) s += "/" + std::string(kDeepName, 'd');
  s += "/" + std::string(kDeepName, 'n');
  EXPECT_LT(s.size(), static_cast<size_t>(PATH_MAX));
  EXPECT_GE(s.size() + kMountNameLength - 5, static_cast<size_t>(PATH_MAX))
      << "the path on the mount reaches PATH_MAX";
  EXPECT_TRUE(Exists(s));
}

}  // namespace
