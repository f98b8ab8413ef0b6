// DKIM and SPF: signatures made here are checked by Python's dkim package
// and signatures made there are checked here; key records and SPF
// policies come from dnsmasq on 127.0.0.1:53 in a network namespace of the
// test's own. Canonical bodies, refusals of signing and of unusable
// signatures, and the SPF sources matched for each kind of client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "portable/mail/tav-dkim-spf.h"
#include "portable/net/tav-resolve.h"
#include "testsupport/assert-capture.h"
#include "testsupport/netns-test-util.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

namespace {

// The explicit length keeps embedded NUL bytes, which a conversion from the bare pointer would cut
// off.
std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

TEST(DkimCanon, BodiesByBothCanonicalisations) {
  struct Case {
    const char* name;
    std::string sBody;
    const char* simple;
    const char* relaxed;
  };
  // For an empty body "simple" yields one CR LF and "relaxed" yields nothing. Both drop the empty
  // lines at the end and complete a last line that lacks its CR LF. In the spaces case relaxed
  // turns "a \t b  " into "a b" and " \tc\t" into " c": runs shrink to one space and trailing
  // blanks go, but a leading blank stays as one space.
  const Case cases[] = {
      {"empty", "", "\r\n", ""},
      {"only empty lines", "\r\n\r\n\r\n", "\r\n", ""},
      {"spaces inside and at the end", "a \t b  \r\n \tc\t\r\n\r\n", "a \t b  \r\n \tc\t\r\n",
       "a b\r\n c\r\n"},
      {"last line without its end", "one\r\ntwo", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"empty line inside", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    // The canonicaliser takes a whole message and finds the body after the first empty line, so
    // every body gets a small header in front.
    const CStr sMessage = C("Subject: x\r\n\r\n" + c.sBody);
    CStr sSimple, sRelaxed;
    TavDKIMCanonBody("simple", sMessage, sSimple);
    TavDKIMCanonBody("relaxed", sMessage, sRelaxed);
    EXPECT_EQ(Std(sSimple), c.simple) << c.name;
    EXPECT_EQ(Std(sRelaxed), c.relaxed) << c.name;
  }
  // Without an empty line there is no body at all, and the result is empty.
  CStr sNone;
  TavDKIMCanonBody("relaxed", "Subject: no body", sNone);
  EXPECT_TRUE(sNone.IsEmpty());
}

// Fills the header map that signing and verifying need. The check is an EXPECT, so a parse failure
// is recorded but the calling test goes on with whatever the map holds.
void Headers(const std::string& sMessage, TavMailHeaderMap& headers) {
  CStr sLast, sBody, sErr;
  bool bSeveral = false;
  TavTermErr err;
  EXPECT_TRUE(TavReadHeadersAndBody(C(sMessage), headers, sLast, false, bSeveral, sBody, err, sErr));
}

// The irregular text is deliberate: a double space, a tab and a fold in the subject, runs of
// spaces in the body and a last line without CR LF all give canonicalisation something to change.
const std::string kMessage =
    "From: Alice <alice@example.org>\r\n"
    "To: bob@example.com\r\n"
    "Subject:  Hello\tthere,\r\n  folded  \r\n"
    "Date: Tue, 29 Dec 2026 10:00:00 +0000\r\n"
    "Message-ID: <1@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "\r\n"
    "Body line  with   spaces \r\n\r\nlast line without its end";

// The message's key and zone, and dnsmasq serving them.
class DkimZone : public ::testing::Test {
 protected:
  // Outside the network namespace nothing is prepared, which is why each test of this fixture asks
  // InNamespace() again before it touches the key or the zone. Inside, the order matters: the
  // loopback must be up before dnsmasq binds to it, and the key must exist before its public half
  // can go into the zone.
  void SetUp() override {
    if (!zemo::test::InNamespace()) return;
    ASSERT_TRUE(zemo::test::RunToEnd({"/usr/bin/python3", "-c", "import dkim"}))
        << "python3-dkim is missing";
    ASSERT_TRUE(zemo::test::HaveProgram("/usr/sbin/dnsmasq"));
    zemo::test::BringUpLoopback();
    ASSERT_TRUE(zemo::test::RunToEnd({"openssl", "genrsa", "-out", m_dir.File("key.pem"), "2048"}));
    // A p= tag holds the DER public key in base64. The -w0 switches off line wrapping, since a
    // newline would break the zone line it is pasted into.
    ASSERT_EQ(0, zemo::test::RunShell("openssl rsa -in " + m_dir.File("key.pem") +
                                      " -pubout -outform DER 2>/dev/null | base64 -w0 > " +
                                      m_dir.File("pub.b64")));
    m_sKey = m_dir.Read("key.pem");
    m_sPub = m_dir.Read("pub.b64");
    std::string sZone;
    // One string of a TXT record holds at most 255 bytes, so the text is cut into strings of 200.
    // The record for "sel" has 18 characters before a key of 392, 410 in all, and becomes strings
    // of 200, 200 and 10, which the reader must join without a gap.
    auto txt = [&](const std::string& sName, const std::string& sText) {
      sZone += "txt-record=" + sName;
      for (size_t i = 0; i < sText.size(); i += 200) sZone += ",\"" + sText.substr(i, 200) + "\"";
      sZone += "\n";
    };
    // The three selectors publish the same RSA key and differ in the k= tag alone, so a different
    // outcome between them comes from the tag or from the changed signature text, not from the
    // key.
    txt("sel._domainkey.example.org", "v=DKIM1; k=rsa; p=" + m_sPub);
    txt("nok._domainkey.example.org", "v=DKIM1; p=" + m_sPub);
    txt("ed._domainkey.example.org", "v=DKIM1; k=ed25519; p=" + m_sPub);
    // Mixes sources that authorise a client with a "-" entry and a closing "~all", so that the
    // test can see which of them are listed. The exists: name depends on the client's address
    // through %{i}.
    txt("spf.example.org",
        "v=spf1 ip4:192.0.2.0/24 +ip4:198.51.100.7 -ip4:203.0.113.9 ptr:trusted.example mx "
        "exists:%{i}.rbl.example.org ~all");
    txt("allonly.example.org", "v=spf1 -all");
    txt("nospf.example.org", "hello");
    sZone += "mx-host=spf.example.org,mail.spf.example.org,10\n";
    sZone += "address=/192.0.2.7.rbl.example.org/127.0.0.2\n";
    sZone += "address=/mail.spf.example.org/192.0.2.25\n";
    m_dir.Write("dnsmasq.conf", "no-resolv\nno-hosts\nlisten-address=127.0.0.1\nbind-interfaces\n" + sZone);
    int nPort = 53;
    ASSERT_TRUE(m_dns.Start({"/usr/sbin/dnsmasq", "-k", "--conf-file=" + m_dir.File("dnsmasq.conf"),
                             "--pid-file="},
                            nPort));
    // The resolver reads this global, and from here on lookups go to the dnsmasq started above.
    g_sOurNameServer = "127.0.0.1";
    // A lookup that fails is retried at once, not after real seconds.
    TavResolveSetRetrySleep([](int) {});
  }
  // The name server is a process-wide setting, so it is cleared to keep later tests from asking a
  // server that is gone.
  void TearDown() override { g_sOurNameServer.Empty(); }

  // bOk says that the signature could be evaluated at all. bHeader and bBody are the two separate
  // results, so a tampered message can have bOk true and one of them false.
  struct Verdict {
    bool bOk = false, bHeader = false, bBody = false;
    std::string sErr, sDomain;
  };
  // The header map is keyed by lower-case names, hence "dkim-signature". The full message goes in
  // as well, because the body hash is computed from its text. A message without the field is
  // passed on with an empty signature.
  Verdict Verify(const std::string& sMessage) {
    TavMailHeaderMap headers;
    Headers(sMessage, headers);
    CStr sSig, sDomain, sErr;
    headers.Lookup(CStr("dkim-signature"), sSig);
    Verdict v;
    TavTermErr err;
    ICopyCallbacks log;
    v.bOk = TavVerifyDkimSignature(sSig, sDomain, headers, C(sMessage), v.bHeader, v.bBody, &log,
                                   err, sErr);
    v.sErr = Std(sErr);
    v.sDomain = Std(sDomain);
    return v;
  }
  // The message is an in-out argument of TavDkimSign: after success s holds the signed text, and
  // after a refusal the tests expect it unchanged. m_sSignErr is cleared first, so an empty string
  // afterwards means that signing succeeded.
  std::string Sign(const std::string& sMessage, const std::string& sDomain = "example.org") {
    TavMailHeaderMap headers;
    Headers(sMessage, headers);
    CStr s = C(sMessage), sErr;
    TavTermErr err;
    m_sSignErr.clear();
    if (!TavDkimSign(C(sDomain), "sel", C(m_sKey), headers, s, err, sErr)) m_sSignErr = Std(sErr);
    return Std(s);
  }
  // Python's verdict on a message, and its signature of one.
  std::string Python(const std::string& sScript, const std::string& sMessage) {
    m_dir.Write("msg.eml", sMessage);
    m_dir.Write("pub.b64", m_sPub);
    // The common opening defines msg, key and dns, and sScript then uses them. The dns function
    // answers every name with the same key record, so Python's verdict does not depend on dnsmasq.
    m_dir.Write("tool.py",
                "import sys, dkim\n"
                "msg = open(sys.argv[1], 'rb').read()\n"
                "key = open(sys.argv[2], 'rb').read()\n"
                "rec = b'v=DKIM1; k=rsa; p=' + open(sys.argv[3], 'rb').read()\n"
                "dns = lambda name, timeout=5: rec\n" +
                    sScript);
    const std::string sOut = m_dir.File("py.out");
    // The exit status is not looked at. A script that fails shows up as output that differs from
    // what the test expects.
    zemo::test::RunToEnd({"/usr/bin/python3", m_dir.File("tool.py"), m_dir.File("msg.eml"),
                          m_dir.File("key.pem"), m_dir.File("pub.b64")},
                         sOut);
    return m_dir.Read("py.out");
  }
  // Declared before m_dns and therefore destroyed after it, so the folder with the server's
  // configuration outlives the server object.
  CTempDir m_dir;
  zemo::test::CPeerProcess m_dns;
  std::string m_sKey, m_sPub, m_sSignErr;
};

TEST_F(DkimZone, OurSignaturesHoldHereAndForPython) {
  // SetUp made neither key nor zone in this case, so the rest of the body must not run here.
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  const std::string sSigned = Sign(kMessage);
  ASSERT_EQ(m_sSignErr, "");
  // rfind with position 0 can only match at the start, which makes this a "starts with" test. The
  // bh= value depends on the body and is left out of the comparison.
  ASSERT_EQ(sSigned.rfind("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;\r\n"
                          "        d=example.org; s=sel;\r\n"
                          "        h=from:to:subject:date:message-id:mime-version;\r\n"
                          "        bh=",
                          0),
            0u)
      << sSigned;
  // Every line of the field stays within 78 characters.
  const std::string sField = sSigned.substr(0, sSigned.find("From:"));
  // Each length is measured without its CR LF. The field ends in CR LF just before "From:", so the
  // last search finds nothing and no line is missed.
  for (size_t nFrom = 0, nEnd; (nEnd = sField.find("\r\n", nFrom)) != std::string::npos;
       nFrom = nEnd + 2)
    EXPECT_LE(nEnd - nFrom, 78u) << sField;
  const Verdict v = Verify(sSigned);
  EXPECT_TRUE(v.bOk) << v.sErr;
  EXPECT_TRUE(v.bHeader);
  EXPECT_TRUE(v.bBody);
  EXPECT_EQ(v.sDomain, "example.org");
  // Python's print writes "True" and a newline, so any traceback or a False fails the comparison.
  EXPECT_EQ(Python("print(dkim.verify(msg, dnsfunc=dns))\n", sSigned), "True\n");

  // A changed body: the header signature still holds, the body hash not.
  std::string sAltered = sSigned;
  // The header signature covers the old bh= value, not the body itself. It therefore still holds
  // while the newly computed body hash differs.
  sAltered.replace(sAltered.find("Body line"), 4, "Bodi");
  const Verdict altered = Verify(sAltered);
  EXPECT_TRUE(altered.bOk) << altered.sErr;
  EXPECT_TRUE(altered.bHeader);
  EXPECT_FALSE(altered.bBody);
  // A changed subject: the header signature fails.
  std::string sSubject = sSigned;
  // Subject is listed in h=, so one changed letter breaks the header signature, and the untouched
  // body keeps its hash.
  sSubject.replace(sSubject.find("Hello"), 5, "Jello");
  const Verdict subject = Verify(sSubject);
  EXPECT_TRUE(subject.bOk) << subject.sErr;
  EXPECT_FALSE(subject.bHeader);
  EXPECT_TRUE(subject.bBody);
}

TEST_F(DkimZone, PythonsSignaturesHoldHere) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  // Each name gives the header method before the slash and the body method after it.
  for (const char* pszCanon : {"relaxed/relaxed", "relaxed/simple", "simple/simple"}) {
    const std::string sCanon = pszCanon;
    const std::string sHead = sCanon.substr(0, sCanon.find('/')), sBody = sCanon.substr(sCanon.find('/') + 1);
    // dkim.sign returns the signature field alone. It is written through sys.stdout.buffer because
    // text output could alter the CR LF line ends, which matter under "simple".
    const std::string sSig = Python(
        "sig = dkim.sign(msg, b'sel', b'example.org', key, canonicalize=(b'" + sHead + "', b'" +
            sBody + "'), include_headers=[b'from', b'to', b'subject', b'date'])\n"
            "sys.stdout.buffer.write(sig)\n",
        kMessage);
    ASSERT_NE(sSig.find("DKIM-Signature:"), std::string::npos) << sSig;
    // The field goes in front of the unchanged message, since "simple" headers must reach the
    // verifier byte for byte.
    const Verdict v = Verify(sSig + kMessage);
    EXPECT_TRUE(v.bOk) << pszCanon << ": " << v.sErr;
    EXPECT_TRUE(v.bHeader) << pszCanon;
    EXPECT_TRUE(v.bBody) << pszCanon;
  }
}

TEST_F(DkimZone, UnusableSignaturesAndKeysAreRefused) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  const std::string sSigned = Sign(kMessage);
  // Changes the first occurrence only. The signature field stands at the top of the message, so a
  // tag such as "s=sel;" is found there. A text that does not occur would make replace throw
  // instead of leaving the case untested.
  auto with = [&](const std::string& sFrom, const std::string& sTo) {
    std::string s = sSigned;
    s.replace(s.find(sFrom), sFrom.size(), sTo);
    return s;
  };
  struct Case {
    const char* name;
    std::string sMessage, sErr;
  };
  // Each case alters one tag of a valid signature, and the exact error text shows which test
  // refused it. In the ed25519 case the message still says rsa-sha256 and the refusal comes from
  // the k= tag of the key record.
  const std::vector<Case> cases = {
      {"version 2", with("v=1;", "v=2;"), "DKIM does not accept ver 2"},
      {"md5", with("a=rsa-sha256", "a=rsa-md5"), "DKIM does not accept msg alg rsa-md5"},
      {"unknown canonicalisation", with("c=relaxed/relaxed", "c=fancy/relaxed"),
       "unknown header canonicalization algorithm 'fancy'"},
      {"ed25519 key", with("s=sel;", "s=ed;"), "DKIM does not accept alg ed25519"},
      {"sha1", with("a=rsa-sha256", "a=rsa-sha1"),
       "DKIM verify signature: SHA-1 signatures are not accepted"},
  };
  for (const Case& c : cases) {
    const Verdict v = Verify(c.sMessage);
    EXPECT_FALSE(v.bOk) << c.name;
    EXPECT_EQ(v.sErr, c.sErr) << c.name;
  }
  // A key record without k= is RSA.
  const Verdict noK = Verify(with("s=sel;", "s=nok;"));
  // The key was accepted and the signature evaluated, which is what a record without k= has to
  // prove here. The changed selector then makes the header result false.
  EXPECT_TRUE(noK.bOk) << noK.sErr;
  EXPECT_FALSE(noK.bHeader);  // s= is signed too
  // A selector without a record: the lookup's failure.
  EXPECT_FALSE(Verify(with("s=sel;", "s=none;")).bOk);
}

TEST_F(DkimZone, SigningRefusesWhatItCannotSign) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  // Puts a new From line in place of the first line of kMessage, whose first field is From.
  // Everything else stays valid, so only the sender can cause the refusal.
  auto from = [](const std::string& sFrom) {
    std::string s = kMessage;
    s.replace(0, s.find("\r\n"), "From: " + sFrom);
    return s;
  };
  struct Case {
    const char* name;
    std::string sMessage, sDomain, sErr;
  };
  // An empty sErr means that signing must succeed. The two near misses belong together:
  // "notexample.org" ends in the text "example.org" and is refused, while "mail.example.org" has a
  // dot before it and is accepted as a subdomain.
  const std::vector<Case> cases = {
      {"second address", from("<alice@example.org>, <eve@evil.example>"), "example.org",
       "multiple from addresses not allowed in signing"},
      {"other domain", from("<alice@evil.example>"), "example.org",
       "from address 'alice@evil.example' not in domain 'example.org'"},
      {"look-alike domain", from("<alice@notexample.org>"), "example.org",
       "from address 'alice@notexample.org' not in domain 'example.org'"},
      {"no brackets", from("alice@example.org"), "example.org",
       "missing < in from header 'alice@example.org'"},
      {"no closing bracket", from("<alice@example.org"), "example.org",
       "missing > in from header '<alice@example.org'"},
      {"empty domain", kMessage, "", "empty domain"},
      {"no to", std::string("From: <a@example.org>\r\nSubject: s\r\n\r\nb\r\n"), "example.org",
       "missing to header"},
      {"signed already", "DKIM-Signature: v=1\r\n" + kMessage, "example.org",
       "DKIM-Signature header already present"},
      {"subdomain", from("<alice@mail.example.org>"), "example.org", ""},
  };
  for (const Case& c : cases) {
    const std::string sOut = Sign(c.sMessage, c.sDomain);
    EXPECT_EQ(m_sSignErr, c.sErr) << c.name;
    // A refused message must come back unchanged, so a caller never gets one with half a
    // signature.
    if (!c.sErr.empty()) {
      EXPECT_EQ(sOut, c.sMessage) << c.name;
    }
  }
  // Only the fields present, in the fixed order.
  const std::string sShort = Sign("To: b@example.com\r\nFrom: <a@example.org>\r\n\r\nx\r\n");
  // To stands before From in this message, yet h= lists from first. The order therefore comes from
  // the signer's list and not from the message, and absent fields such as subject are left out.
  EXPECT_NE(sShort.find("h=from:to;\r\n"), std::string::npos) << sShort;
  EXPECT_TRUE(Verify(sShort).bHeader);
}

TEST_F(DkimZone, SpfSourcesThatAuthoriseEachClient) {
  if (!zemo::test::InNamespace()) return zemo::test::RunThisTestInNamespace();
  struct Case {
    const char* name;
    const char* from;
    const char* ip;
    const char* host;
    bool bOk;
    const char* matches;
    int nRecords;
  };
  const Case cases[] = {
      {"no sender", "", "192.0.2.7", "", true, "", 0},
      {"in the network and listed", "a@spf.example.org", "192.0.2.7", "", true,
       "192.0.2.0/24 exists:192.0.2.7.rbl.example.org ", 5},
      {"the single address and the ptr domain", "a@spf.example.org", "198.51.100.7",
       "host.Trusted.Example", true, "198.51.100.7 @trusted.example ", 5},
      {"nothing", "a@spf.example.org", "203.0.113.9", "other.example", true, "", 5},
      {"the exchanger's address is no match", "a@spf.example.org", "192.0.2.25", "", true,
       "192.0.2.0/24 ", 5},
      {"only all", "a@allonly.example.org", "192.0.2.7", "", true, "", 0},
  };
  for (const Case& c : cases) {
    CStr sMatches, sErr;
    // Starts at -1 so that an expected 0 proves that the function set the count itself.
    int nRecords = -1;
    TavTermErr err;
    ICopyCallbacks log;
    const bool bOk =
        TavResolveSpfRecords(c.from, "helo.example", c.ip, c.host, sMatches, nRecords, &log, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << c.name << ": " << Std(sErr);
    EXPECT_EQ(Std(sMatches), c.matches) << c.name;
    EXPECT_EQ(nRecords, c.nRecords) << c.name;
  }
  CStr sMatches, sErr;
  int nRecords = 0;
  TavTermErr err;
  ICopyCallbacks log;
  // The domain does have a TXT record, "hello", but it is no SPF policy. That is a failure of the
  // call and not an empty match list.
  EXPECT_FALSE(TavResolveSpfRecords("a@nospf.example.org", "h", "192.0.2.7", "", sMatches, nRecords,
                                    &log, err, sErr));
  EXPECT_EQ(Std(sErr), "no SPF records for nospf.example.org");
  // A sender without '@' raises a soft assert before the error is returned, so the capture has to
  // be in place before the call.
  zemo::test::CAssertCapture asserts;
  EXPECT_FALSE(TavResolveSpfRecords("nobody", "h", "192.0.2.7", "", sMatches, nRecords, &log, err, sErr));
  EXPECT_EQ(Std(sErr), "SPF: bad sMailFromEmailA");
}

}  // namespace
