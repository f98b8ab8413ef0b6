// Tests of the resolver's message building (checked by dnspython, an
// independent reader of the wire format), the EDNS0 record, query ids and
// the TTL and NSAP texts. Queries answered by dnsmasq are in
// resolve-test.cpp, which has the namespace and the zone.
#include "portable/net/tav-resolv.h"

#include <arpa/nameser.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <set>
#include <string>

#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

// What dnspython reads from a message: one line of fields.
std::string ReadWithDnspython(const unsigned char* p, int nLen) {
  // The message contains arbitrary bytes, so it goes to the script through a file and not on the
  // command line.
  zemo::test::CTempDir dir;
  dir.Write("q.bin", std::string(reinterpret_cast<const char*>(p), nLen));
  dir.Write("read.py", R"(import sys, dns.message, dns.opcode, dns.flags
m = dns.message.from_wire(open(sys.argv[1], 'rb').read())
q = ' '.join(r.to_text() for r in m.question)
add = ' '.join(r.to_text() for r in m.additional)
print('id=%d op=%s rd=%d q=[%s] edns=%d payload=%d do=%d add=[%s]' % (
    m.id, dns.opcode.to_text(m.opcode()), 1 if m.flags & dns.flags.RD else 0, q, m.edns,
    m.payload if m.edns >= 0 else 0, 1 if m.ednsflags & dns.flags.DO else 0, add), end='')
)");
  // The error stream is merged into the output, so a Python traceback appears in the failed
  // comparison instead of getting lost.
  std::string sCmd = "/usr/bin/python3 " + dir.File("read.py") + " " + dir.File("q.bin") + " 2>&1";
  FILE* pPipe = popen(sCmd.c_str(), "r");
  std::string sOut;
  char ach[512];
  while (pPipe && fgets(ach, sizeof(ach), pPipe)) sOut += ach;
  if (pPipe) pclose(pPipe);
  return sOut;
}

// Builds a state by hand with exactly the given options plus the initialised flag, so the results
// do not depend on the machine's resolver configuration. Passing 0 is how a case turns recursion
// off.
__tav_res_state ManualState(unsigned long nOptions) {
  __tav_res_state st;
  st.res.options = nOptions | kTavResInit;
  st.res.id = static_cast<unsigned short>(tav_res_randomid());
  return st;
}

// The id is the first 16-bit field of a message, high byte first: the bytes 0x12 0x34 give 0x1234.
// The shift binds tighter than the OR.
int IdOf(const unsigned char* p) { return p[0] << 8 | p[1]; }

// Each case builds one query, adds the EDNS0 record where asked, and compares the fields that
// dnspython decodes. The id is random, so the expected text takes it from the buffer.
TEST(Resolv, BuiltQueriesReadByDnspython) {
  struct {
    const char* pszLabel;
    unsigned long nOptions;
    int nType;
    bool bOpt;
    // The payload field of the EDNS0 record has 16 bits, so a size of 100000 is expected to be
    // sent as 65535.
    int nAnswerSize;
    std::string sWant;  // after "id=N "
  } cases[] = {
      {"plain A", kTavResDefault, ns_t_a, false, 0,
       "op=QUERY rd=1 q=[www.zemo.test. IN A] edns=-1 payload=0 do=0 add=[]"},
      {"no recursion", 0, ns_t_mx, false, 0,
       "op=QUERY rd=0 q=[www.zemo.test. IN MX] edns=-1 payload=0 do=0 add=[]"},
      {"EDNS0", kTavResDefault | kTavResUseEdns0, ns_t_aaaa, true, 4096,
       "op=QUERY rd=1 q=[www.zemo.test. IN AAAA] edns=0 payload=4096 do=0 add=[]"},
      {"DNSSEC, payload capped", kTavResDefault | kTavResUseDnssec, ns_t_txt, true, 100000,
       "op=QUERY rd=1 q=[www.zemo.test. IN TXT] edns=0 payload=65535 do=1 add=[]"},
  };
  for (const auto& c : cases) {
    __tav_res_state st = ManualState(c.nOptions);
    unsigned char buf[512];
    int n = tav_res_nmkquery(&st, ns_o_query, "www.zemo.test", ns_c_in, c.nType, nullptr, 0,
                             nullptr, buf, sizeof(buf), nullptr);
    // A DNS header alone is 12 bytes, so a longer result means that a question was written too.
    ASSERT_GT(n, 12) << c.pszLabel;
    if (c.bOpt) {
      int nWith = tav__res_nopt(&st, n, buf, sizeof(buf), c.nAnswerSize);
      // An OPT record without options takes 11 bytes: 1 for the root name, 2 for the type, 2 for
      // the class, 4 for the TTL and 2 for the data length.
      ASSERT_EQ(n + 11, nWith) << c.pszLabel;
      n = nWith;
    }
    EXPECT_EQ("id=" + std::to_string(IdOf(buf)) + " " + c.sWant, ReadWithDnspython(buf, n))
        << c.pszLabel;
  }
}

// For a NOTIFY the data argument is a host name, which appears as an empty NULL record in the
// additional section. For an inverse query it is the raw address, which becomes an answer record.
TEST(Resolv, NotifyAndInverseQueries) {
  __tav_res_state st = ManualState(kTavResDefault);
  unsigned char buf[512];
  int n = tav_res_nmkquery(&st, ns_o_notify, "zemo.test", ns_c_in, ns_t_soa,
                           reinterpret_cast<const unsigned char*>("ns.zemo.test"), 0, nullptr, buf,
                           sizeof(buf), nullptr);
  ASSERT_GT(n, 0);
  EXPECT_EQ("id=" + std::to_string(IdOf(buf)) +
                " op=NOTIFY rd=1 q=[zemo.test. IN SOA] edns=-1 payload=0 do=0 "
                "add=[ns.zemo.test. 0 IN NULL \\# 0 ]",
            ReadWithDnspython(buf, n));

  const unsigned char addr[4] = {192, 0, 2, 1};
  n = tav_res_nmkquery(&st, ns_o_iquery, nullptr, ns_c_in, ns_t_a, addr, 4, nullptr, buf,
                       sizeof(buf), nullptr);
  // 12 bytes of header, 11 bytes of record with an empty name, and 4 bytes of address make 27.
  // There is no question section.
  ASSERT_EQ(12 + 11 + 4, n);
  // Bytes 6 and 7 of the header hold the number of answer records.
  EXPECT_EQ(1, buf[6] << 8 | buf[7]) << "one answer record";
  EXPECT_EQ(0, memcmp(buf + n - 4, addr, 4));
  // With 26 bytes the record is one byte too long for the buffer, and the call must fail rather
  // than cut it.
  EXPECT_EQ(-1, tav_res_nmkquery(&st, ns_o_iquery, nullptr, ns_c_in, ns_t_a, addr, 4, nullptr,
                                 buf, 12 + 11 + 3, nullptr));
  EXPECT_EQ(-1, tav_res_nmkquery(&st, ns_o_update, "zemo.test", ns_c_in, ns_t_a, nullptr, 0,
                                 nullptr, buf, sizeof(buf), nullptr))
      << "an opcode that is not built";
}

// Checks both sides of each size limit, because an error of one byte here would mean writing past
// the caller's buffer.
TEST(Resolv, BufferLimits) {
  __tav_res_state st = ManualState(kTavResDefault);
  unsigned char buf[512];
  // Twelve bytes hold the header but no question.
  EXPECT_EQ(-1, tav_res_nmkquery(&st, ns_o_query, "a.test", ns_c_in, ns_t_a, nullptr, 0, nullptr,
                                 buf, 12, nullptr));
  // "a.test" takes 8 bytes in wire form: 12 + 8 + 4 fit exactly, one less does not.
  EXPECT_EQ(24, tav_res_nmkquery(&st, ns_o_query, "a.test", ns_c_in, ns_t_a, nullptr, 0, nullptr,
                                 buf, 24, nullptr));
  EXPECT_EQ(-1, tav_res_nmkquery(&st, ns_o_query, "a.test", ns_c_in, ns_t_a, nullptr, 0, nullptr,
                                 buf, 23, nullptr));
  ASSERT_EQ(24, tav_res_nmkquery(&st, ns_o_query, "a.test", ns_c_in, ns_t_a, nullptr, 0, nullptr,
                                 buf, 24, nullptr));
  std::string sLong(70, 'x');
  sLong += ".test";  // a label over 63 bytes does not compress
  EXPECT_EQ(-1, tav_res_nmkquery(&st, ns_o_query, sLong.c_str(), ns_c_in, ns_t_a, nullptr, 0,
                                 nullptr, buf, sizeof(buf), nullptr));

  // The second argument is the length of the message so far and the fourth the size of the whole
  // buffer, so 35 - 24 leaves just enough for the 11 bytes of the record.
  EXPECT_EQ(24 + 11, tav__res_nopt(&st, 24, buf, 24 + 11, 512)) << "exactly 11 bytes left";
  // Bytes 10 and 11 of the header count the additional records. A reader ignores or rejects the
  // record if this count is not raised with it.
  EXPECT_EQ(1, buf[10] << 8 | buf[11]) << "counted in ARCOUNT";
  EXPECT_EQ(-1, tav__res_nopt(&st, 24, buf, 24 + 10, 512)) << "10 bytes left";
}

// The ids of successive queries differ and come from no clock or process
// id: an off-path sender must not be able to predict them.
TEST(Resolv, QueryIdsAreRandom) {
  // One state serves all 200 queries, so the loop tests how ids follow one another within a state.
  // The draws at the end test the values that a state starts from.
  __tav_res_state st = ManualState(kTavResDefault);
  std::set<int> ids;
  // The -1 means that there is no previous id yet, since a real id lies between 0 and 65535.
  int nPrev = -1, nSameStep = 0, nPrevStep = 0;
  for (int i = 0; i < 200; i++) {
    unsigned char buf[64];
    ASSERT_GT(tav_res_nmkquery(&st, ns_o_query, "a.test", ns_c_in, ns_t_a, nullptr, 0, nullptr,
                               buf, sizeof(buf), nullptr),
              0);
    int nId = IdOf(buf);
    EXPECT_NE(0, nId);
    if (nPrev >= 0) {
      EXPECT_NE(nPrev, nId) << "two queries in a row with one id";
      // The mask takes the difference modulo 65536, so a step across the wrap looks like any
      // other: from 65530 to 4 it is 10. A counter would therefore show the same step each time.
      int nStep = (nId - nPrev) & 0xffff;
      if (nStep == nPrevStep) nSameStep++;
      nPrevStep = nStep;
    }
    nPrev = nId;
    ids.insert(nId);
  }
  // Among 200 random 16-bit values about 0.3 pairs are expected to collide (200 * 199 / 2 /
  // 65536), so the bound of 180 leaves ample room for chance.
  EXPECT_GT(ids.size(), 180u);
  EXPECT_LT(nSameStep, 5) << "ids advance in a regular step";
  std::set<unsigned> starts;
  for (int i = 0; i < 16; i++) starts.insert(tav_res_randomid());
  EXPECT_GT(starts.size(), 12u);
  // Sixteen equal values that match the low 16 bits of the pid would mean that the starting id is
  // derived from the process.
  EXPECT_FALSE(starts.size() == 1 && *starts.begin() == (static_cast<unsigned>(getpid()) & 0xffff));
}

// Each text is formatted and parsed back. A single unit is written in upper case and a combination
// in lower case: 694861 is 604800 + 86400 + 3600 + 60 + 1, hence "1w1d1h1m1s".
TEST(Resolv, TtlTexts) {
  struct {
    unsigned long nSecs;
    const char* pszText;
  } cases[] = {{3600, "1H"},      {3661, "1h1m1s"}, {604800, "1W"},
               {0, "0S"},         {86400, "1D"},    {90000, "1d1h"},
               {694861, "1w1d1h1m1s"}};
  for (const auto& c : cases) {
    char ach[64];
    int n = tav_ns_format_ttl(c.nSecs, ach, sizeof(ach));
    // A failed call returns -1, which would turn into a huge length in the string constructor. The
    // guard makes it an empty string and a plain mismatch.
    EXPECT_EQ(std::string(c.pszText), std::string(ach, n > 0 ? n : 0)) << c.nSecs;
    unsigned long nBack = 0;
    EXPECT_EQ(0, tav_ns_parse_ttl(c.pszText, &nBack)) << c.pszText;
    EXPECT_EQ(c.nSecs, nBack) << c.pszText;
  }
  char achSmall[3];
  // The size has to include the terminating null, while the returned length does not count it.
  EXPECT_EQ(-1, tav_ns_format_ttl(3600, achSmall, 2)) << "1H needs 3 bytes";
  EXPECT_EQ(2, tav_ns_format_ttl(3600, achSmall, 3));

  struct {
    const char* pszText;
    // A number without a unit is taken as seconds if it stands alone, so "90" is valid, but "1h30"
    // with digits left over after a unit is not. Units are accepted in either case.
    long nWant;  // -1: invalid
  } parses[] = {{"1h30m", 5400}, {"90", 90},  {"1H30M", 5400}, {"2w", 1209600},
                {"1h30", -1},    {"", -1},    {"h", -1},       {"1x", -1},
                {"1 h", -1},     {"1h\x01", -1}};
  for (const auto& c : parses) {
    unsigned long n = 0;
    // The error code is cleared before each call, so that a value left by the previous case cannot
    // satisfy the check.
    tav_h_errno = 0;
    int nRc = tav_ns_parse_ttl(c.pszText, &n);
    if (c.nWant < 0) {
      EXPECT_EQ(-1, nRc) << "'" << c.pszText << "'";
      EXPECT_EQ(22, tav_h_errno) << "'" << c.pszText << "'";
    } else {
      EXPECT_EQ(0, nRc) << c.pszText;
      EXPECT_EQ(static_cast<unsigned long>(c.nWant), n) << c.pszText;
    }
  }
}

// Dots, plus signs and slashes between hex digits are skipped, and the digits are taken in pairs.
// "47.0" has three digits and so leaves half a byte, which makes it invalid.
TEST(Resolv, NsapTexts) {
  struct {
    const char* pszText;
    // The first case gives its length explicitly because its second byte is zero, which would
    // otherwise end the string.
    std::string sBytes;  // empty: invalid
  } cases[] = {{"47.0005.80FF", std::string("\x47\x00\x05\x80\xff", 5)},
               {"47.0", ""},
               {"0x4700", ""},
               {"ab+cd/EF", "\xab\xcd\xef"},
               {"4g", ""}};
  for (const auto& c : cases) {
    unsigned char bytes[32];
    unsigned n = TAV::inet_nsap_addr(c.pszText, bytes, sizeof(bytes));
    // Invalid text gives a length of 0, which matches the empty string in the table.
    EXPECT_EQ(c.sBytes, std::string(reinterpret_cast<char*>(bytes), n)) << c.pszText;
  }
  unsigned char bytes[4];
  // The text describes four bytes, but the call is given room for two and reports two.
  EXPECT_EQ(2u, TAV::inet_nsap_addr("a1b2c3d4", bytes, 2)) << "stops at maxlen";

  const unsigned char five[] = {0x47, 0x00, 0x05, 0x80, 0xff};
  char ach[64];
  EXPECT_STREQ("47.0005.80FF", TAV::inet_nsap_ntoa(5, five, ach));
  // Without a buffer from the caller the function returns storage of its own.
  EXPECT_STREQ("47.0005.80FF", TAV::inet_nsap_ntoa(5, five, nullptr));
  unsigned char many[300];
  memset(many, 0xaa, sizeof(many));
  // 255 bytes give 510 hex digits. The first byte stands alone and the other 254 form 127 groups
  // of two, each with a dot before it, which adds 127 characters.
  EXPECT_EQ(255u * 2 + 127, strlen(TAV::inet_nsap_ntoa(300, many, nullptr))) << "255 bytes at most";
}

// RES_OPTIONS reaches a state initialised afresh and one with preset
// values; the configuration's values win over the preset ones, the preset
// options keep what the configuration added. glibc reads RES_OPTIONS with
// the configuration, once a process (again only when /etc/resolv.conf
// changes), and a test that ran before in this process may have had it
// read already: the test runs in a fresh process, started with it set.
TEST(Resolv, InitialisationReadsResOptions) {
  // The variable marks the second run. Without it the test starts itself again with the options
  // set and judges the child by its exit code; with it the checks below run.
  if (getenv("ZEMO_TEST_RES_OPTIONS_RUN") == nullptr) {
    char achExe[4096] = {};
    // readlink does not terminate what it writes. The buffer is zeroed and one byte is held back,
    // so the path ends properly.
    ASSERT_GT(readlink("/proc/self/exe", achExe, sizeof achExe - 1), 0);
    zemo::test::CChild child;
    ASSERT_TRUE(child.Start({achExe, "--gtest_filter=Resolv.InitialisationReadsResOptions"},
                            {"ZEMO_TEST_RES_OPTIONS_RUN=1", "RES_OPTIONS=edns0 attempts:3"}));
    EXPECT_EQ(child.Wait(), 0) << child.Out();
    return;
  }
  // A state without preset values must take both options from the environment: the EDNS0 flag and
  // three attempts.
  __tav_res_state fresh;
  ASSERT_EQ(0, tav_res_ninit(&fresh));
  EXPECT_TRUE(fresh.res.options & kTavResInit);
  EXPECT_TRUE(fresh.res.options & kTavResUseEdns0);
  EXPECT_EQ(3, fresh.res.retry);
  // The matching stamp marks the state as built from the current configuration, which the second
  // half of the test relies on.
  EXPECT_EQ(tav__res_initstamp, fresh.initstamp);
  tav__res_iclose(&fresh, true);

  __tav_res_state preset;
  EXPECT_EQ(0, tav__res_maybe_init(&preset, 1));
  // The default options are the preset part and the EDNS0 flag is what the environment added. The
  // timeout below has no setting in RES_OPTIONS and keeps its default.
  EXPECT_EQ(kTavResDefault | kTavResUseEdns0 | kTavResInit, preset.res.options);
  EXPECT_EQ(3, preset.res.retry);
  EXPECT_EQ(RES_TIMEOUT, preset.res.retrans);
  // The id is remembered to show whether the next call initialises the state again.
  unsigned short nId = preset.res.id;
  EXPECT_EQ(0, tav__res_maybe_init(&preset, 1)) << "initialised from the current configuration";
  EXPECT_EQ(nId, preset.res.id) << "and left alone";
  tav_res_configuration_changed();
  EXPECT_EQ(0, tav__res_maybe_init(&preset, 1));
  EXPECT_EQ(tav__res_initstamp, preset.initstamp) << "read again after a change";
  tav__res_iclose(&preset, true);
}

// Known types have names, while an unknown type is written as its decimal number. The opcode table
// is checked at both ends of the 4-bit range, 0 and 15.
TEST(Resolv, ClassAndTypeTexts) {
  EXPECT_STREQ("IN", tav_p_class(ns_c_in));
  EXPECT_STREQ("AAAA", tav_p_type(ns_t_aaaa));
  EXPECT_STREQ("4242", tav_p_type(4242));
  EXPECT_STREQ("QUERY", TAV::_res_opcodes[0]);
  EXPECT_STREQ("ZONEREF", TAV::_res_opcodes[15]);
}

}  // namespace
