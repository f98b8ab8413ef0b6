// digest-test.cpp: MD5 hex digests against the published test vectors.
#include "portable/crypto/tav-digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Md5Case {
  const char* pszLabel;
  std::string sInput;
  const char* pszHex;
};

// RFC 1321's test suite, plus inputs with NUL and high bytes, which a
// C-string based digest would cut or mangle.
const Md5Case kMd5Cases[] = {
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"80 digits",
     "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"NUL inside", std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    {"million a", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

TEST(DigestMd5, HexOfBytesAndOfStringsMatchPublishedVectors) {
  for (const Md5Case& c : kMd5Cases) {
    SCOPED_TRACE(c.pszLabel);
    EXPECT_STREQ(QzMd5HashAsHexStr2(c.sInput.data(), static_cast<unsigned>(c.sInput.size())),
                 c.pszHex);
    TAV::CStringT<char> str(c.sInput.data(), static_cast<int>(c.sInput.size()));
    EXPECT_STREQ(QzMd5HashAsHexStr(str), c.pszHex);
  }
}

TEST(DigestMd5, AllByteValuesGiveLowerCaseHex) {
  unsigned char bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
  EXPECT_STREQ(QzMd5HashAsHexStr2(bytes, sizeof bytes), "e2c865db4162bed963bfaa9ef6ac18f0");
}

TEST(DigestMd5, NullPointerIsEmptyInputOnlyWithLengthZero) {
  EXPECT_STREQ(QzMd5HashAsHexStr2(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(QzMd5HashAsHexStr2(nullptr, 5).IsEmpty());
}

}  // namespace
