// e2e-clients-test.cpp: two clients, each its own mount tool with its own
// cache folder, on one server folder: a file written and closed by one is
// seen by the other, when it opens it, as one whole version (the new one,
// or an earlier one until the folder tree's revalidation), never as a mix
// of versions, also when the versions have the same size.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/e2e-fixture.h"

namespace {

using zemo::e2e::CRemoteMount;
using zemo::e2e::ReadFile;

class Clients : public CRemoteMount {
 protected:
  void SetUp() override {
    CRemoteMount::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MountSecond();
  }
};

// Writes `s` to `sPath` and closes it; the errno of the failure, or 0.
int WriteAndClose(const std::string& sPath, const std::string& s) {
  int fd = open(sPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) return errno;
  ssize_t n = write(fd, s.data(), s.size());
  int e = n == static_cast<ssize_t>(s.size()) ? 0 : n < 0 ? errno : EIO;
  if (close(fd) != 0 && e == 0) e = errno;
  return e;
}

// A version: every byte tells the version, so a mix shows.
std::string Version(int n, size_t nSize) { return std::string(nSize, static_cast<char>('A' + n)); }

TEST_F(Clients, AFileClosedByOneIsSeenWholeByTheOtherWhenItOpensIt) {
  // Sizes across block boundaries, and versions of equal size written in
  // the same second, which only the content tells apart.
  const size_t kSizes[] = {100, 70 * 1024, 70 * 1024, 70 * 1024, 33 * 1024, 200 * 1024 + 1};
  int nVersion = 0;
  std::vector<std::string> written;
  for (size_t nSize : kSizes) {
    const std::string s = Version(nVersion, nSize);
    const bool bFirstWrites = nVersion % 2 == 0;
    const std::string sWriter = bFirstWrites ? Mnt("shared.bin") : Mnt2("shared.bin");
    const std::string sReader = bFirstWrites ? Mnt2("shared.bin") : Mnt("shared.bin");
    ASSERT_EQ(WriteAndClose(sWriter, s), 0) << "version " << nVersion;
    written.push_back(s);
    ASSERT_TRUE(ReadFile(Srv("shared.bin")) == s) << "version " << nVersion << " not on the server";
    const std::string sGot = ReadFile(sReader);
    EXPECT_TRUE(std::find(written.begin(), written.end(), sGot) != written.end())
        << "version " << nVersion << " (" << nSize << " bytes, written by the "
        << (bFirstWrites ? "first" : "second") << " client): the other read " << sGot.size()
        << " bytes, first byte " << (sGot.empty() ? '-' : sGot[0]);
    nVersion++;
  }
}

// A new version of the same size written within the second of the
// version the other client has cached: the protocol gives times in whole
// seconds, so only the rule on racy versions (data fetched within seconds
// of its version's time is fetched anew at the next open) lets the other
// client see it. A version that lands in the next second is seen at the
// open after the cache's 5-second recheck; either way within the bound.
TEST_F(Clients, ASameSizeVersionOfTheSameSecondIsSeenWithinTheRevalidation) {
  ASSERT_EQ(WriteAndClose(Mnt("same.bin"), Version(0, 5000)), 0);
  ASSERT_TRUE(ReadFile(Mnt2("same.bin")) == Version(0, 5000));
  ASSERT_EQ(WriteAndClose(Mnt("same.bin"), Version(1, 5000)), 0);
  ASSERT_TRUE(ReadFile(Srv("same.bin")) == Version(1, 5000));
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string s = ReadFile(Mnt2("same.bin"));
  while (s != Version(1, 5000) && std::chrono::steady_clock::now() < tEnd) {
    EXPECT_TRUE(s == Version(0, 5000)) << "a mix of versions: " << s.size() << " bytes";
    poll(nullptr, 0, 200);  // the recheck has no event to wait for
    s = ReadFile(Mnt2("same.bin"));
  }
  EXPECT_TRUE(s == Version(1, 5000)) << "the other client still reads the first version";
}

}  // namespace
