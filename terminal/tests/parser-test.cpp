// The escape-sequence parser: dispatches, parameters, strings and UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/tav-ssh-term-parser.h"

namespace {

using CStr = TAV::CStringT<char>;

// Records every handler call as one text.
class Recorder : public TavSSHTerminalStateParser {
 public:
  std::vector<std::string> calls;
  bool Put(const std::string& s, std::string* pErr = nullptr) {
    for (unsigned char c : s) {
      TavTermErr err;
      CStr sErr;
      if (!Parse(c, err, sErr)) {
        if (pErr) *pErr = sErr.GetRawString();
        Reset();
        return false;
      }
    }
    return true;
  }

 protected:
  bool OnClear(TavTermErr&, CStr&) override { return true; }
  bool OnAddPrintSym(uint32_t c, TavTermErr&, CStr&) override {
    char b[32];
    snprintf(b, sizeof b, "print %X", c);
    calls.push_back(b);
    return true;
  }
  bool OnExecCmd(uint8_t c, TavTermErr&, CStr&) override {
    calls.push_back("exec " + std::to_string(c));
    return true;
  }
  bool OnEscCmd(uint8_t f, const uint8_t* pi, size_t ni, TavTermErr&, CStr&) override {
    calls.push_back("esc " + std::string(reinterpret_cast<const char*>(pi), ni) + "|" +
                    static_cast<char>(f));
    return true;
  }
  bool OnCSICmd(uint8_t f, const uint32_t* p, size_t n, const uint8_t* pi, size_t ni, TavTermErr&,
                CStr&) override {
    std::string s =
        "csi " + std::string(reinterpret_cast<const char*>(pi), ni) + "|" + static_cast<char>(f);
    for (size_t i = 0; i < n; ++i) s += " " + std::to_string(p[i]);
    calls.push_back(s);
    return true;
  }
  bool OnOSCCmd(const char* t, size_t n, TavTermErr&, CStr&) override {
    calls.push_back("osc " + std::string(t, n));
    return true;
  }
  bool OnDCSCmd(const char* t, size_t n, TavTermErr&, CStr&) override {
    calls.push_back("dcs " + std::string(t, n));
    return true;
  }
};

struct Case {
  const char* name;
  std::string in;
  std::vector<std::string> out;
};

TEST(TermParser, DispatchTable) {
  const std::string E = "\x1b";
  std::string seventeen = E + "[";
  std::string sixteen;
  for (int i = 1; i <= 18; ++i) {
    seventeen += std::to_string(i) + (i < 18 ? ";" : "m");
    if (i <= 16) sixteen += " " + std::to_string(i);
  }
  const Case cases[] = {
      {"cursor position", E + "[5;10H", {"csi |H 5 10"}},
      {"empty first parameter", E + "[;5H", {"csi |H 0 5"}},
      {"no parameters", E + "[H", {"csi |H"}},
      {"only sixteen parameters", seventeen, {"csi |m" + sixteen}},
      {"private marker", E + "[?25h", {"csi ?|h 25"}},
      {"charset", E + "(B", {"esc (|B"}},
      {"OSC ended by BEL", E + "]0;title\x07", {"osc 0;title"}},
      {"OSC ended by ESC backslash", E + "]0;title" + E + "\\", {"osc 0;title"}},
      {"OSC ended by CAN", E + "]2;t\x18", {"osc 2;t", "exec 24"}},
      {"DCS", E + "P1$qm" + E + "\\", {"dcs qm"}},
      {"two-byte UTF-8", "\xC3\xA9", {"print E9"}},
      {"three-byte UTF-8", "\xE2\x94\x80", {"print 2500"}},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", {"print 1F600"}},
      {"non-ASCII in OSC is a space",
       E + "]0;a\xC3\xA9"
           "b\x07",
       {"osc 0;a b"}},
      {"C0 inside CSI executes", E + "[2\nA", {"exec 10", "csi |A 2"}},
      {"colon ignores the CSI", E + "[1:2mX", {"print 58"}},
      {"controls", "a\r\n", {"print 61", "exec 13", "exec 10"}},
      {"DEL prints in ground", "\x7f", {"print 7F"}},
      {"SOS string swallowed", E + "Xabc" + E + "\\z", {"print 7A"}},
      {"third intermediate ignored", E + "[ !\"q", {"csi  !|q"}},
  };
  for (const Case& c : cases) {
    Recorder r;
    ASSERT_TRUE(r.Put(c.in)) << c.name;
    // The DCS passthrough keeps the final byte and what follows it.
    EXPECT_EQ(r.calls, c.out) << c.name;
  }
}

TEST(TermParser, LongOscIsCut) {
  Recorder r;
  std::string title(3000, 'x');
  ASSERT_TRUE(r.Put("\x1b]0;" + title + "\x07"));
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].size(), std::string("osc ").size() + 2048);
}

TEST(TermParser, LoneContinuationByteHeldThenFails) {
  Recorder r;
  std::string sErr;
  ASSERT_TRUE(
      r.Put("\x80"
            "A"));
  EXPECT_EQ(r.calls, std::vector<std::string>{"print 41"});
  EXPECT_FALSE(r.Put("\x81", &sErr));
  EXPECT_EQ(sErr, "Parse: wrong init: cur=0x81, u=0x80");
  // After the reset the next character goes through.
  r.calls.clear();
  ASSERT_TRUE(r.Put("\xC3\xA9"));
  EXPECT_EQ(r.calls, std::vector<std::string>{"print E9"});
}

TEST(TermParser, UTF8SplitAcrossFeeds) {
  Recorder r;
  ASSERT_TRUE(r.Put("\xE2"));
  ASSERT_TRUE(r.Put("\x94"));
  EXPECT_TRUE(r.calls.empty());
  ASSERT_TRUE(r.Put("\x80"));
  EXPECT_EQ(r.calls, std::vector<std::string>{"print 2500"});
}

}  // namespace
