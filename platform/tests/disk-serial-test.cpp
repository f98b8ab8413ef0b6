// disk-serial-test.cpp: disk serial numbers (identify-data texts, a loop
// device, a file system without a block device) and the computer identity
// queries (a stable disk id, the default route's MAC address, the name).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/zm-computer-ids.h"
#include "platform/zm-disk-serial.h"
#include "portable/crypto/tav-digest.h"
#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(DiskSerialText, AtaIdentifyStringsReadInOrderAndTrimmed) {
  // The ATA standard stores each byte pair swapped.
  const char raw[] = "  DWC-1234 5A  ";
  unsigned char swapped[20];
  memset(swapped, ' ', sizeof swapped);
  for (size_t i = 0; i + 1 < strlen(raw); i += 2) {
    swapped[i] = static_cast<unsigned char>(raw[i + 1]);
    swapped[i + 1] = static_cast<unsigned char>(raw[i]);
  }
  EXPECT_EQ(S(ata_format_id_string(swapped, 20)), "DWC-1234 5A");
  char out[8];
  trim(out, " \t ");
  EXPECT_STREQ(out, "");
}

TEST(DiskSerialText, NvmeStringsTable) {
  const struct {
    const char* label;
    std::string in;
    const char* out;
  } rows[] = {
      {"trailing spaces", std::string("S4EWNX0R123456      ", 20), "S4EWNX0R123456"},
      {"leading spaces", std::string("   ABC", 6), "ABC"},
      {"control and high bytes", std::string("A\x01" "B\x7f" "C\xc3", 6), "A?B?C?"},
      {"stops at a zero byte", std::string("AB\0CD", 5), "AB"},
      {"all twenty bytes", std::string("12345678901234567890", 20), "12345678901234567890"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(S(format_char_array(21, reinterpret_cast<const unsigned char*>(r.in.data()),
                                  static_cast<int>(r.in.size()))),
              r.out)
        << r.label;
}

TEST(DiskSerial, ALoopDeviceHasNoSmartDevice) {
  if (geteuid() != 0 || access("/usr/sbin/losetup", X_OK) != 0)
    GTEST_SKIP() << "a loop device needs root and losetup";
  zemo::test::CTempDir dir;
  const std::string sImage = dir.File("disk.img");
  { std::ofstream(sImage) << std::string(1 << 20, '\0'); }
  std::string sDev;
  {
    zemo::test::CChild c;
    ASSERT_TRUE(c.Start({"/usr/sbin/losetup", "-f", "--show", sImage}));
    ASSERT_EQ(c.Wait(), 0) << c.Out();
    sDev = c.Out().substr(0, c.Out().find('\n'));
  }
  struct stat st;
  ASSERT_EQ(stat(sDev.c_str(), &st), 0) << sDev;
  CStr sSerial, sErr;
  TavTermErr err;
  EXPECT_FALSE(ZmDiskSerialOfDevice(st.st_rdev, sSerial, err, sErr));
  EXPECT_EQ(S(sErr), "no SMART device found in device stack");
  EXPECT_EQ(err, TavTErr_Failure);
  zemo::test::CChild d;
  ASSERT_TRUE(d.Start({"/usr/sbin/losetup", "-d", sDev}));
  EXPECT_EQ(d.Wait(), 0) << d.Out();
}

TEST(DiskSerial, AFileSystemWithoutABlockDevice) {
  CStr sSerial, sErr;
  TavTermErr err;
  EXPECT_FALSE(getMacDiskSerialNumber("/proc/self", sSerial, err, sErr));
  EXPECT_EQ(S(sErr).rfind("Disk device not found for bsdName: 0:", 0), 0u) << S(sErr);
}

TEST(ComputerIds, TheDiskIdIsStableAndComesFromTheVolumeUuid) {
  CStr sUuid, sErr;
  TavTermErr err;
  uint32_t nId = 0;
  if (!GetMacDiskID("/", sUuid, sErr)) {
    EXPECT_FALSE(QzGetDiskIdOfOurExe(nId, nullptr, err, sErr));
    EXPECT_EQ(S(QzGetComputerIdA()), "0") << "no volume UUID here";
    return;
  }
  unsigned char d[16];
  ASSERT_TRUE(QzMd5HashAsBin(sUuid.GetRawString(), sUuid.GetLength(), d, sErr));
  uint32_t want = 0;
  for (int w = 0; w < 4; w++) want ^= d[4 * w] | d[4 * w + 1] << 8 | d[4 * w + 2] << 16 | d[4 * w + 3] << 24u;
  ASSERT_TRUE(QzGetDiskIdOfOurExe(nId, nullptr, err, sErr)) << S(sErr);
  EXPECT_EQ(nId, want);
  EXPECT_EQ(S(QzGetComputerIdA()), std::to_string(want));
  EXPECT_EQ(S(QzGetComputerIdA()), std::to_string(want)) << "the same on every call";
}

TEST(ComputerIds, TheDefaultRoutesMacAndTheName) {
  CStr sMac, sErr;
  TavTermErr err;
  const CStr sIface = ZmDefaultRouteIfaceFromRouteTable([] {
    std::ifstream f("/proc/net/route");
    return CStr(std::string(std::istreambuf_iterator<char>(f), {}).c_str());
  }());
  if (TavGetNetCardMacAddr(sMac, nullptr, err, sErr) && !sIface.IsEmpty()) {
    EXPECT_EQ(S(sMac), S(ZmReadFirstLine(("/sys/class/net/" + S(sIface) + "/address").c_str())));
  }
  EXPECT_EQ(S(ZmNormalizedComputerName("Lab's iMac")), "Lab-s iMac");
}

}  // namespace
