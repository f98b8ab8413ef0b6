// host-names-test.cpp: the shape tests of IP address texts.
#include <gtest/gtest.h>

#include "portable/formats/tav-host-names.h"

namespace {

using CStr = TAV::CStringT<char>;

TEST(HostNamesTest, IsIPAddressAcceptsShapesOfBothFamilies) {
  const struct {
    const char* label;
    CStr text;
    bool ip;
  } cases[] = {
      {"one number", "12", true},
      {"two parts", "1.2", true},
      {"dots only", "...", true},
      {"octet above 255", "1.2.3.999", true},
      {"loopback v6", "::1", true},
      {"brackets", "[::1]", true},
      {"zone", "fe80::1%en0", true},
      {"mapped v4 tail", "::ffff:1.2.3.4", true},
      {"any in brackets", "[::]", true},
      {"eight groups", "1:2:3:4:5:6:7:8", true},
      {"five parts", "1.2.3.4.5", false},
      {"empty", "", false},
      {"one colon", "1:2", false},
      {"eight colons", "1:2:3:4:5:6:7:8:9", false},
      {"zone after v4 tail", "::ffff:1.2.3.4%x", false},
      {"v4 tail not last", "1.2::3", false},
      {"bad hex in brackets", "[::1z]", false},
      {"open bracket", "[::1", false},
      {"host name", "example.com", false},
      {"single colon text", ":", false},
      {"embedded NUL",
       CStr("1.2\0"
            "3",
            5),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(IsIPAddress(c.text), c.ip);
  }
}

TEST(HostNamesTest, IsIPv4AddressCountsDots) {
  const struct {
    const char* text;
    bool strict;
    bool shortForm;
  } cases[] = {
      {"1.2.3.4", true, true}, {"1.2.3", false, true},     {"1", false, true},
      {"..1.", true, true},    {"1.2.3.4.", false, false}, {"1.2.a.4", false, false},
      {"", false, false},      {"-1.2.3.4", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsIPv4Address(CStr(c.text), false), c.strict);
    EXPECT_EQ(IsIPv4Address(CStr(c.text), true), c.shortForm);
  }
  EXPECT_TRUE(IsIPv4Address("1.2.3.4xyz", 7, false));  // only the counted characters
  EXPECT_FALSE(IsIPv4Address(nullptr, 0, true));
}

}  // namespace
