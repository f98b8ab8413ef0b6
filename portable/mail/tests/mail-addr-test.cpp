// mail-addr-test.cpp: which texts the e-mail address check takes as
// addresses (the server-name dot, the length limits, the characters), and
// the normal form.
#include <gtest/gtest.h>

#include <string>

#include "portable/mail/tav-email-addr.h"
#include "portable/mail/tav-mail-addr.h"

namespace {

using CStr = TAV::CStringT<char>;

CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

struct CAddrCase {
  const char* pszLabel;
  std::string sAddr;
  bool bNeedDot;
  bool bGood;
};

TEST(MailAddr, CheckTable) {
  const CAddrCase cases[] = {
      {"plain", "ann@example.org", true, true},
      {"mailbox specials", "a.b+c_d-e'f@ex.org", true, true},
      {"no dot, dot not needed", "ann@localhost", false, true},
      {"no dot, dot needed", "ann@localhost", true, false},
      {"shortest", "a@b.cd", true, true},
      {"too short", "a@b.c", true, false},
      {"255 bytes", std::string(200, 'a') + "@" + std::string(50, 'b') + ".org", true, true},
      {"256 bytes", std::string(201, 'a') + "@" + std::string(50, 'b') + ".org", true, false},
      {"empty", "", false, false},
      {"no at", "annexample.org", false, false},
      {"two at", "ann@b@example.org", false, false},
      {"empty mailbox", "@example.org", false, false},
      {"empty server", "ann.example@", false, false},
      {"blank", "ann smith@example.org", false, false},
      {"leading blank", " ann@example.org", false, false},
      {"underscore in server", "ann@ex_ample.org", false, true},
      {"non-ASCII", "ann\xc3\xa9@example.org", false, false},
      {"control byte", "ann\x01@example.org", false, false},
  };
  for (const CAddrCase& c : cases) {
    int nPos = -1;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(TavIsGoodEmailAddr(C(c.sAddr), c.bNeedDot, nPos, err, sErr), c.bGood)
        << c.pszLabel << ": '" << c.sAddr << "'";
  }
}

TEST(MailAddr, NormalForm) {
  const struct {
    const char* pszLabel;
    const char* pszIn;
    const char* pszOut;
  } cases[] = {
      {"unchanged", "ann@example.org", "ann@example.org"},
      {"trimmed and lower-cased", "  Ann.Smith@Example.ORG \t", "ann.smith@example.org"},
      {"blank inside", "ann smith@example.org", "ann-smith@example.org"},
      {"two-byte character", "ren\xc3\xa9@example.org", "ren--@example.org"},
      {"quote", "\"ann\"@example.org", "-ann-@example.org"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    CStr s(c.pszIn);
    QzNormalizeEmail(s);
    EXPECT_EQ(S(s), c.pszOut) << c.pszLabel;
  }
}

}  // namespace
