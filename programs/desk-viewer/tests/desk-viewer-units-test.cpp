// The viewer's view mapping, options record and command line.
#include <gtest/gtest.h>

#include "portable/streams/tav-stream.h"
#include "programs/desk-viewer/desk-viewer-options.h"
#include "programs/desk-viewer/desk-viewer-view-scale.h"

namespace {

using CStr = TAV::CStringT<char>;

// Checks the viewer's logic without a server or a window. The mapping tests set screen, view and
// scale, then compare rectangles worked out by hand. The command-line tests fill an argument list
// directly and parse it into fresh records, and the options test writes a record to a string and
// reads it back into a second one. The last test calls the client core's text helpers through the
// class alone.
TEST(DeskViewerViewScale, PercentFitClampAndMargins) {
  TavVncViewScale s;
  s.SetScreenSize(1000, 1000);
  s.SetViewRect(TAV_VNC::Rect(0, 0, 100, 100));
  s.SetScalePercent(200);
  s.Recompute(0, 0);
  // At 200 % a view of 100 pixels shows 100 * 100 / 200 = 50 screen pixels.
  EXPECT_EQ(s.GetSourceRect(), TAV_VNC::Rect(0, 0, 50, 50));
  EXPECT_EQ(s.GetDestRect(), TAV_VNC::Rect(0, 0, 100, 100));
  // A scroll beyond the right edge ends the source at the screen's width.
  s.Recompute(5000, 0);
  EXPECT_EQ(s.GetSourceRect().right, 1000);
  EXPECT_EQ(s.GetSourceRect().left, 950);

  TavVncViewScale f;
  f.SetScreenSize(800, 800);
  f.SetViewRect(TAV_VNC::Rect(0, 0, 400, 300));
  f.SetScalePercent(-1);
  // The ratio is 300 / 800, the smaller one, so the image is 300 wide and (400 - 300) / 2 = 50 is
  // left on each side.
  EXPECT_EQ(f.GetDestRect(), TAV_VNC::Rect(50, 0, 350, 300));
  EXPECT_EQ(f.ScaleLength(100), 38);  // 300/800 rounded up
  // Undoes the margin first, then the scale: 150 * 800 / 300 = 400.
  const TAV_VNC::Point p = f.ViewPointToFB(TAV_VNC::Point{50 + 150, 150});
  EXPECT_EQ(p.x, 400);
  EXPECT_EQ(p.y, 400);

  TavVncViewScale r;
  r.SetScreenSize(1920, 1080);
  // Three halvings reach 240 x 135, where the odd height stops them.
  EXPECT_EQ(r.ReducedWidth(), 240);
  EXPECT_EQ(r.ReducedHeight(), 135);
}

// One row of the table; the error text is compared only when ok is false.
struct ArgCase {
  std::vector<const char*> args;
  bool ok;
  const char* error;
};

TEST(DeskViewerCommandLine, ViewerArgumentsTable) {
  const ArgCase cases[] = {
      {{"/vnc-connect", "/HOST=\"srv\"", "/port=5901", "/ll=4"}, true, ""},
      {{"/vnc-connect", "/host=srv", "/ll=7"},
       false,
       "Bad command line arguments: Wrong log-level format: 7"},
      {{"/vnc-connect", "/host=srv", "/encoding=9"},
       false,
       "Bad command line arguments: Wrong encoding format: 9"},
      {{"/vnc-connect", "/host=srv", "/port=x1"},
       false,
       "Bad command line arguments: Wrong port format:bad Int32(A) number in vnc port: x1: x"},
  };
  for (const ArgCase& c : cases) {
    CCmdLineArgv args;
    // No program name goes in front: the mode is argument 0.
    for (const char* a : c.args) args.m_args.Add(CStr(a));
    // Fresh records for each row, so no value carries over from the row before.
    ViewerCmdLine cmd;
    CClientVNCOptions opt;
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(ParseCommandLine(args, cmd, opt, err, sErr), c.ok) << c.args[1];
    if (!c.ok) {
      EXPECT_STREQ(sErr.GetRawString(), c.error);
    }
  }
  CCmdLineArgv args;
  for (const char* a : {"/vnc-connectXYZ", "/host=srv", "/port=", "host=ignored"})
    args.m_args.Add(CStr(a));
  ViewerCmdLine cmd;
  CClientVNCOptions opt;
  TavTermErr err;
  CStr sErr;
  // The mode is matched by its beginning and without regard to case, so trailing letters do no
  // harm, but a shortened word gives -1.
  EXPECT_EQ(ViewerModeOf(args.m_args[0]), 0);
  EXPECT_EQ(ViewerModeOf(CStr("/VNC-OPTIONS")), 1);
  EXPECT_EQ(ViewerModeOf(CStr("/vnc")), -1);
  // An empty "/port=" passes the parser; it is CheckHostPort below that refuses it. The argument
  // without a slash leaves the host as "srv".
  ASSERT_TRUE(ParseCommandLine(args, cmd, opt, err, sErr));
  EXPECT_STREQ(cmd.m_sHost.GetRawString(), "srv");
  EXPECT_FALSE(CheckHostPort(cmd, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "Empty VNC host port");
}

TEST(DeskViewerOptions, TicRecordKeepsNoPlainPassword) {
  CClientVNCOptions o;
  o.m_sServerName = "office";
  o.m_nAuthType = 30;
  o.m_sUserName = "ann";
  o.m_sPassword = "plain-secret";
  o.SetPwd("protected-secret");
  // These values differ from the defaults, since a field left at its default would look the same
  // whether or not the record carried it.
  o.m_nScale = 75;
  o.m_bAllMonitors = true;
  o.m_aWinPos[2] = 800;
  o.m_bClipboard = false;
  o.m_nCloseInactiveMinutes = 15;
  CStr sData;
  TavTermErr err;
  CStr sErr;
  {
    TavStrStream w(sData);
    ASSERT_TRUE(w.Open(false, err, sErr));
    ASSERT_TRUE(o.PutTic(w, err, sErr)) << sErr.GetRawString();
  }
  // Built with an explicit length, so a zero byte in the record cannot cut the search short.
  EXPECT_EQ(std::string(sData.GetRawString(), size_t(sData.GetLength())).find("plain-secret"),
            std::string::npos);
  CClientVNCOptions back;
  TavStrStream r(sData);
  ASSERT_TRUE(r.Open(true, err, sErr));
  ASSERT_TRUE(back.GetTic(r, err, sErr)) << sErr.GetRawString();
  // The second record starts with no password, so this one can only have come from the stream.
  EXPECT_STREQ(back.GetPwd().GetRawString(), "protected-secret");
  // The server name and the plain password are copied by hand before the comparison, so it does
  // not depend on the record carrying them.
  back.m_sServerName = o.m_sServerName;
  back.m_sPassword = o.m_sPassword;
  EXPECT_EQ(back, o);
}

}  // namespace

#include "programs/desk-viewer/desk-viewer-core.h"

namespace {

TEST(DeskViewerCore, LineEndsAndNames) {
  using W = TAV::CStringT<char16_t>;
  const W crlf = TavVncClientCore::ToCrLfText(W(u"a\nb\n"));
  EXPECT_TRUE(crlf == W(u"a\r\nb\r\n")) << crlf.GetLength();
  // Only a CR directly before an LF is dropped; the lone CR at the end stays.
  EXPECT_TRUE(TavVncClientCore::ToLfText(W(u"x\r\ny\r")) == W(u"x\ny\r"));
  EXPECT_STREQ(TavVncClientCore::AuthTypeName(30).GetRawString(), "Apple Remote Desktop");
  EXPECT_STREQ(TavVncClientCore::AuthTypeName(5).GetRawString(), "unknown auth type: 5");
  EXPECT_STREQ(TavVncClientCore::DescribePixelFormat(PixelFormat::makeHighColor()).GetRawString(),
               "High Color, depth: 16, bpp: 16, little-endian");
}

}  // namespace
