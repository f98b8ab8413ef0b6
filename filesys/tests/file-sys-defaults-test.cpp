// file-sys-defaults-test.cpp: what `QzFileSys` answers for the operations a
// backend does not override: the unsupported operations (kind 6 and their
// texts), the accepted notices, the accessors, the life cycle and the
// descriptor-table answers. The compound forms are tested in
// file-sys-compound-test.cpp, the URL and information answers in
// file-sys-base-test.cpp.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filesys/qz-file-sys.h"
#include "filesys/qz-fs-item-change.h"
#include "filesys/tests/recording-fs.h"
#include "portable/http/tav-http-txn.h"
#include "testsupport/assert-capture.h"

namespace {

using zemo::test::CBareFs;
using Str = TAV::CStringT<char>;

// Copies by pointer and stored length rather than up to the first zero byte, so a text with an
// embedded zero would compare in full. Comparing as std::string also lets a failed check print
// both texts.
std::string S(const Str& s) { return std::string(s.GetRawString(), s.GetLength()); }

using FsCall = std::function<bool(QzFileSys&, TavTermErr&, Str&)>;

// A stand-in for the attribute map, whose type is only declared so far:
// the defaults never touch it.
alignas(64) unsigned char g_abOpaque[256];
// Gives a reference of the wanted type to the raw buffer without constructing an object there. It
// is good only for being handed on: a default that began to read or fill the map through it would
// work on bytes that are no map, and its row would then need a real object.
template <typename T>
T& Opaque() {
  return *reinterpret_cast<T*>(g_abOpaque);
}

// One row of the table. The loop supplies the file system, the error and the message; every other
// argument is fixed inside the lambda, so all rows share one signature however different the
// operations are.
struct UnsupportedCase {
  const char* pszText;  // the expected error text
  FsCall call;
};

// Every operation that a backend must provide for its purpose. The texts
// that do not follow "<name> not implemented" are the ones callers see.
std::vector<UnsupportedCase> UnsupportedCases() {
  // These argument objects are static because the lambdas run after this function has returned.
  // Static locals need no capture, so the lambdas name them directly; a plain local used the same
  // way would not compile. The rows share them, so a value that one row writes stays for later
  // rows, which is harmless while the loop checks only the result, the error and the message.
  static QzConnectInfo conn;
  static QzFolderCoords coords;
  static CFileInfo info;
  static Str s;
  static uint32_t n32;
  static uint64_t n64;
  static int64_t i64;
  static int nInt;
  static bool b;
  static uint8_t buf[4];
  static TAV::CTavList<Str> names;
  static TAV::CTavList<CFileInfo> entries;
  static QzOAuth2Params params;
  static TAV::CTavList<CFsItemChange> changes;
  static TavHttpConnectoid connectoid;
  static TavHttpTxn txn;
  // Not static, unlike the objects above, so each lambda that needs a path takes its own copy
  // through [p].
  const Str p("/a");
  using F = QzFileSys;
  using E = TavTermErr;
  // The key of a row is the message, and it is not always the method's name: GetInfoExReq answers
  // with "GetInfoEx", OpenFileReqEx with "OpenFileReq", and CloseFileReq and CloseFileResp with
  // "CloseFile". CloneToConnect returns a pointer, so its row compares with nullptr to give the
  // bool the table needs; a null pointer counts as the failure. Rows do not depend on their order,
  // since each one runs on its own file system.
  return {
      {"GetCredentialsFromUser not implemented",
       [](F& f, E& e, Str& m) { return f.GetCredentialsFromUser(conn, 0, nullptr, e, m); }},
      {"StartTwoFactorAuth() not implemented",
       [](F& f, E& e, Str& m) { return f.StartTwoFactorAuth(conn, "m", s, s, nullptr, e, m); }},
      {"CompleteTwoFactorAuth() not implemented",
       [](F& f, E& e, Str& m) { return f.CompleteTwoFactorAuth(conn, "a", "b", nullptr, e, m); }},
      {"GetOAuth2ConsentUrl() not implemented",
       [](F& f, E& e, Str& m) { return f.GetOAuth2ConsentUrl(conn, s, e, m); }},
      {"CompleteOAuth2Flow() not implemented",
       [](F& f, E& e, Str& m) { return f.CompleteOAuth2Flow(params, conn, nullptr, e, m); }},
      {"GetOAuth2Params() not implemented",
       [](F& f, E& e, Str& m) { return f.GetOAuth2Params(conn, connectoid, s, s, s, s, e, m); }},
      {"RevokeCredentials not implemented",
       [](F& f, E& e, Str& m) { return f.RevokeCredentials(coords, nullptr, e, m); }},
      {"ConnectCloned not implemented",
       [](F& f, E& e, Str& m) { return f.ConnectCloned(coords, nullptr, e, m); }},
      {"CloneToConnect not implemented",
       [](F& f, E& e, Str& m) { return f.CloneToConnect(nullptr, e, m) != nullptr; }},
      {"GetRealPath not implemented",
       [p](F& f, E& e, Str& m) { return f.GetRealPath(p, s, e, m); }},
      {"ListDirPaged not implemented",
       [p](F& f, E& e, Str& m) { return f.ListDirPaged(p, false, 10, "", entries, s, e, m); }},
      {"ListDirExReq not implemented",
       [p](F& f, E& e, Str& m) { return f.ListDirExReq(p, 0, 0, names, e, m); }},
      {"ListDirExResp not implemented",
       [](F& f, E& e, Str& m) { return f.ListDirExResp(entries, e, m); }},
      {"GetInfoReq not implemented", [p](F& f, E& e, Str& m) { return f.GetInfoReq(p, e, m); }},
      {"GetInfoResp not implemented", [](F& f, E& e, Str& m) { return f.GetInfoResp(info, e, m); }},
      {"GetInfoEx not implemented", [p](F& f, E& e, Str& m) { return f.GetInfoExReq(p, e, m); }},
      {"GetInfoExResp not implemented",
       [](F& f, E& e, Str& m) { return f.GetInfoExResp(info, e, m); }},
      {"GetFreeDiskSpace not available",
       [p](F& f, E& e, Str& m) { return f.GetFreeDiskSpace(p, i64, i64, i64, e, m); }},
      {"CheckNewPath not implemented",
       [p](F& f, E& e, Str& m) { return f.CheckNewPath(p, false, e, m); }},
      {"MoveFile not implemented", [p](F& f, E& e, Str& m) { return f.MoveFile(p, "/b", e, m); }},
      {"MoveFileFromLocal not implemented",
       [p](F& f, E& e, Str& m) { return f.MoveFileFromLocal(p, "/b", e, m); }},
      {"MoveFolder not implemented",
       [p](F& f, E& e, Str& m) { return f.MoveFolder(p, "/b", e, m); }},
      {"MakeFolder not implemented", [p](F& f, E& e, Str& m) { return f.MakeFolder(p, e, m); }},
      {"DeleteFolder not implemented", [p](F& f, E& e, Str& m) { return f.DeleteFolder(p, e, m); }},
      {"GetLinkInfo not implemented",
       [p](F& f, E& e, Str& m) { return f.GetLinkInfo(p, s, b, e, m); }},
      {"GetLinkTargetInfo not implemented",
       [p](F& f, E& e, Str& m) { return f.GetLinkTargetInfo(p, info, e, m); }},
      {"CreateLink not implemented",
       [p](F& f, E& e, Str& m) { return f.CreateLink(p, "/t", e, m); }},
      {"DeleteLink not implemented", [p](F& f, E& e, Str& m) { return f.DeleteLink(p, e, m); }},
      {"DownloadThumb not implemented",
       [p](F& f, E& e, Str& m) { return f.DownloadThumb(p, s, n32, n32, n32, n32, e, m); }},
      {"CopyFileFs not implemented",
       [p](F& f, E& e, Str& m) { return f.CopyFileFs(p, "/b", info, e, m); }},
      {"GetShadowCopy not implemented",
       [p](F& f, E& e, Str& m) { return f.GetShadowCopy(p, s, e, m); }},
      {"GetVolumeSnapshot not implemented",
       [p](F& f, E& e, Str& m) { return f.GetVolumeSnapshot(p, s, e, m); }},
      {"QzFileSys::GetFileCheckSum: non-MD5 checksum not implemented",
       [p](F& f, E& e, Str& m) { return f.GetFileCheckSum(p, 1, s, info, e, m); }},
      {"UploadBufReq not implemented",
       [](F& f, E& e, Str& m) { return f.UploadBufReq(buf, 4, e, m); }},
      {"UploadBufResp not implemented", [](F& f, E& e, Str& m) { return f.UploadBufResp(e, m); }},
      {"DownloadBufReq not implemented",
       [](F& f, E& e, Str& m) { return f.DownloadBufReq(4, e, m); }},
      {"DownloadBufResp not implemented",
       [](F& f, E& e, Str& m) { return f.DownloadBufResp(buf, 4, n32, e, m); }},
      {"OpenFile not implemented",
       [p](F& f, E& e, Str& m) { return f.OpenFile(1, p, 0, info, e, m); }},
      {"GetInfoByHandle not implemented",
       [](F& f, E& e, Str& m) { return f.GetInfoByHandle(1, info, e, m); }},
      {"OpenFileReq not implemented",
       [p](F& f, E& e, Str& m) { return f.OpenFileReq(1, p, 0, e, m); }},
      {"OpenFileResp not implemented", [](F& f, E& e, Str& m) { return f.OpenFileResp(e, m); }},
      {"OpenFileReq not implemented",
       [p](F& f, E& e, Str& m) { return f.OpenFileReqEx(1, p, 0, 3, e, m); }},
      {"OpenFileRespEx not implemented",
       [](F& f, E& e, Str& m) { return f.OpenFileRespEx(3, info, info, e, m); }},
      {"GetFileModePath not implemented",
       [](F& f, E& e, Str& m) { return f.GetFileModePath(1, nInt, s, e, m); }},
      {"FlushFile not implemented", [](F& f, E& e, Str& m) { return f.FlushFile(1, e, m); }},
      {"CloseFile not implemented", [](F& f, E& e, Str& m) { return f.CloseFile(1, e, m); }},
      {"CloseFile not implemented", [](F& f, E& e, Str& m) { return f.CloseFileReq(1, e, m); }},
      {"CloseFile not implemented", [](F& f, E& e, Str& m) { return f.CloseFileResp(e, m); }},
      {"CloseFileReqEx not implemented",
       [p](F& f, E& e, Str& m) { return f.CloseFileReqEx(1, p, 1, e, m); }},
      {"CloseFileRespEx not implemented",
       [](F& f, E& e, Str& m) { return f.CloseFileRespEx(1, info, e, m); }},
      {"SetFilePosn not implemented", [](F& f, E& e, Str& m) { return f.SetFilePosn(1, 0, e, m); }},
      {"SetFileLength not implemented",
       [](F& f, E& e, Str& m) { return f.SetFileLength(1, 0, e, m); }},
      {"ReadBufPosnReq not implemented",
       [](F& f, E& e, Str& m) { return f.ReadBufPosnReq(1, 0, 4, e, m); }},
      {"ReadBufPosnResp not implemented",
       [](F& f, E& e, Str& m) { return f.ReadBufPosnResp(1, buf, 4, n32, e, m); }},
      {"ReadBuf not implemented",
       [](F& f, E& e, Str& m) { return f.ReadBuf(1, buf, 4, n32, e, m); }},
      {"ReadBufReq not implemented", [](F& f, E& e, Str& m) { return f.ReadBufReq(1, 4, e, m); }},
      {"ReadBufResp not implemented",
       [](F& f, E& e, Str& m) { return f.ReadBufResp(1, buf, 4, n32, e, m); }},
      {"ReadBufCrc not implemented",
       [](F& f, E& e, Str& m) { return f.ReadBufCrc(1, s, 4, n32, e, m); }},
      {"WriteBufPosnReqEx not implemented",
       [](F& f, E& e, Str& m) { return f.WriteBufPosnReqEx(1, 0, buf, 4, 1, e, m); }},
      {"WriteBufPosnRespEx not implemented",
       [](F& f, E& e, Str& m) { return f.WriteBufPosnRespEx(1, 1, info, e, m); }},
      {"WriteBufPosnReq not implemented",
       [](F& f, E& e, Str& m) { return f.WriteBufPosnReq(1, 0, buf, 4, e, m); }},
      {"WriteBufPosnResp not implemented",
       [](F& f, E& e, Str& m) { return f.WriteBufPosnResp(1, n32, e, m); }},
      {"WriteBuf not implemented", [](F& f, E& e, Str& m) { return f.WriteBuf(1, buf, 4, e, m); }},
      {"WriteBufReq not implemented",
       [](F& f, E& e, Str& m) { return f.WriteBufReq(1, buf, 4, e, m); }},
      {"WriteBufResp not implemented",
       [](F& f, E& e, Str& m) { return f.WriteBufResp(1, n32, e, m); }},
      {"SetFileModTime not implemented",
       [p](F& f, E& e, Str& m) { return f.SetFileModTime(p, 1, 1, e, m); }},
      {"SetFileModTimeByHandle not implemented",
       [](F& f, E& e, Str& m) { return f.SetFileModTimeByHandle(1, 1, 1, e, m); }},
      {"SetFolderModTime not implemented",
       [p](F& f, E& e, Str& m) { return f.SetFolderModTime(p, 1, 1, e, m); }},
      {"GetFileOwnerACL not implemented",
       [p](F& f, E& e, Str& m) { return f.GetFileOwnerACL(p, s, e, m); }},
      {"SetFileOwnerACL not implemented",
       [p](F& f, E& e, Str& m) { return f.SetFileOwnerACL(p, "x", e, m); }},
      {"GetFileOwner not implemented",
       [p](F& f, E& e, Str& m) { return f.GetFileOwner(p, s, e, m); }},
      {"SetFileOwner not implemented",
       [p](F& f, E& e, Str& m) { return f.SetFileOwner(p, "u", e, m); }},
      {"SetFileOwnerByHandle not implemented",
       [](F& f, E& e, Str& m) { return f.SetFileOwnerByHandle(1, "u", e, m); }},
      {"SetFileOwnerIfYouCan not implemented",
       [p](F& f, E& e, Str& m) { return f.SetFileOwnerIfYouCan(p, e, m); }},
      {"GetFileACL not implemented", [p](F& f, E& e, Str& m) { return f.GetFileACL(p, s, e, m); }},
      {"SetFileACL not implemented",
       [p](F& f, E& e, Str& m) { return f.SetFileACL(p, "x", e, m); }},
      {"GetExtendedAttrs not implemented",
       [p](F& f, E& e, Str& m) {
         // The opaque buffer stands in for the output map here. The default has to fail before it
         // clears or fills that map.
         return f.GetExtendedAttrs(p, Opaque<CMapCStringAtoCTavBlob>(), e, m);
       }},
      {"SetExtendedAttrs not implemented",
       [p](F& f, E& e, Str& m) {
         // The same buffer serves as the input map; the default must refuse without walking its
         // entries.
         return f.SetExtendedAttrs(p, Opaque<CMapCStringAtoCTavBlob>(), e, m);
       }},
      {"SetFileLengthByName not implemented",
       [p](F& f, E& e, Str& m) { return f.SetFileLengthByName(p, n64, n32, e, m); }},
      {"ReadFileToStr not implemented",
       [p](F& f, E& e, Str& m) { return f.ReadFileToStr(p, s, e, m); }},
      {"WriteFileFromStr not implemented",
       [p](F& f, E& e, Str& m) { return f.WriteFileFromStr(p, "x", e, m); }},
      {"StartMonitoring not implemented",
       [p](F& f, E& e, Str& m) { return f.StartMonitoring(p, e, m); }},
      {"GetChangedItems not implemented",
       [](F& f, E& e, Str& m) { return f.GetChangedItems(changes, e, m); }},
      {"StopMonitoring not implemented", [](F& f, E& e, Str& m) { return f.StopMonitoring(e, m); }},
      {"GetFileIdentifier not implemented",
       [p](F& f, E& e, Str& m) { return f.GetFileIdentifier(p, n64, e, m); }},
      {"FileApiTxn not implemented",
       [p](F& f, E& e, Str& m) { return f.FileApiTxn(txn, "Verb", p, e, m); }},
      {"FileApiTxnReq not implemented",
       [p](F& f, E& e, Str& m) { return f.FileApiTxnReq(txn, "Verb", p, e, m); }},
      {"FileApiTxnResp not implemented",
       [](F& f, E& e, Str& m) { return f.FileApiTxnResp(txn, e, m); }},
      // Compound defaults over unsupported plain operations fail with the
      // plain operation's text and make no further call.
      {"MoveFolder not implemented",
       [p](F& f, E& e, Str& m) { return f.MoveFolderEx(p, "/b", 0, info, info, info, e, m); }},
      {"SetFilePosn not implemented",
       [](F& f, E& e, Str& m) { return f.ReadBufPosn(1, 0, buf, 4, n32, e, m); }},
      {"DeleteFolder not implemented",
       [p](F& f, E& e, Str& m) { return f.DeleteFolderEx(p, 3, info, e, m); }},
  };
}

// Walks the whole table and asks four things of each row: the call returns false, the error kind
// is a failure, the message matches exactly, and nothing was recorded by the backend. A new
// operation with an unsupported default needs just one more row in the table.
TEST(FileSysDefaultsTest, UnsupportedOperationsFailWithKind6AndTheirText) {
  for (const UnsupportedCase& c : UnsupportedCases()) {
    // Names the row in a failure report. Some texts occur more than once, such as "CloseFile not
    // implemented" with three rows, so the label narrows the search but does not always settle
    // which call failed.
    SCOPED_TRACE(c.pszText);
    // A new file system, error and message for each row, so a leftover message or a call recorded
    // by an earlier row cannot make this one pass or fail.
    CBareFs fs;
    TavTermErr err;
    Str sErr;
    EXPECT_FALSE(c.call(fs, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(S(sErr), c.pszText);
    // The streamed front() is evaluated only when the expectation fails, and then the list has at
    // least one element. On success the list is empty and front() is not reached.
    EXPECT_TRUE(fs.calls.empty()) << fs.calls.front();
  }
}

// A failing default may still write to its outputs. Every output here starts with a value that
// differs from the reset one, so a reset and an untouched output can be told apart.
TEST(FileSysDefaultsTest, UnsupportedOperationsResetTheirDocumentedOutputs) {
  CBareFs fs;
  TavTermErr err;
  Str sErr;
  Str s1("x"), s2("y"), sTarget("t");
  bool bDrill = true;
  uint64_t nId = 7;
  QzConnectInfo conn;
  // The three token fields are filled because CompleteOAuth2Flow is expected to empty them even
  // though it fails.
  conn.m_sAccessTokenA = "a";
  conn.m_sRefreshTokenA = "r";
  conn.m_sApiScopeA = "s";
  QzOAuth2Params params;

  // The two output texts go in as "x" and "y" and must come back empty, although the call has
  // nothing to report.
  EXPECT_FALSE(fs.StartTwoFactorAuth(conn, "m", s1, s2, nullptr, err, sErr));
  EXPECT_TRUE(s1.IsEmpty() && s2.IsEmpty());
  EXPECT_FALSE(fs.CompleteOAuth2Flow(params, conn, nullptr, err, sErr));
  // The old tokens are gone after the failed call. A caller that wants to go on with them has to
  // save them before it starts the flow.
  EXPECT_TRUE(conn.m_sAccessTokenA.IsEmpty() && conn.m_sRefreshTokenA.IsEmpty() &&
              conn.m_sApiScopeA.IsEmpty());
  EXPECT_FALSE(fs.GetLinkInfo("/l", sTarget, bDrill, err, sErr));
  // The two outputs of GetLinkInfo behave differently on failure: the flag goes from true to
  // false, while the target text keeps "t". A caller must therefore look at the result before it
  // uses the target.
  EXPECT_FALSE(bDrill);
  EXPECT_EQ(S(sTarget), "t");  // untouched
  EXPECT_FALSE(fs.GetFileIdentifier("/f", nId, err, sErr));
  // The identifier went in as 7, so the zero was written by the failing call.
  EXPECT_EQ(nId, 0u);

  // A separate error object, because `err` already holds a failure from the calls above and would
  // satisfy the check even if GetSysErr set nothing.
  TavTermErr errSys;
  // GetSysErr has no bool result: the text it returns is the message itself, and the error kind
  // comes back through the second argument.
  EXPECT_EQ(S(fs.GetSysErr(2, errSys)), "GetSysErr not implemented");
  EXPECT_EQ(errSys, TavTErr_Failure);
}

// ListServers fails like the other unsupported operations, but only after it has had side effects.
// It stores the coordinates and the callbacks in the file system and empties the list, and a
// backend that builds on the default may count on these.
TEST(FileSysDefaultsTest, ListServersTakesTheCoordinatesAndEmptiesTheList) {
  CBareFs fs;
  ICopyCallbacks callbacks;
  QzFolderCoords coords;
  coords.sAcctKeyA = "acct";
  TAV::CTavList<QzConnectInfo> servers;
  // One entry is put in first, since a list that was empty from the start could not show that the
  // call emptied it.
  servers.AddTail(QzConnectInfo());
  TavTermErr err;
  Str sErr;
  EXPECT_FALSE(fs.ListServers(coords, servers, &callbacks, err, sErr));
  EXPECT_EQ(S(sErr), "ListServers not implemented");
  EXPECT_EQ(S(fs.m_Coords.sAcctKeyA), "acct");
  // The pointer itself is stored, not a copy of the callbacks, so the object must live for as long
  // as the file system may use it.
  EXPECT_EQ(fs.m_pCallbacks, &callbacks);
  EXPECT_TRUE(servers.IsEmpty());
}

// Notices differ from unsupported operations: a backend with nothing to do for them must not stop
// the copy, so the defaults return true, leave the error at none and do not touch the output text.
TEST(FileSysDefaultsTest, NoticesAreAcceptedAndPropertiesAreZero) {
  CBareFs fs;
  TavTermErr err;
  Str sErr, sOut("keep");
  EXPECT_TRUE(fs.Commit(err, sErr));
  EXPECT_TRUE(fs.SetAttributes("/a", 0x80000000, err, sErr));
  EXPECT_TRUE(fs.PostCopyFolderOperations("/a", 1, sOut, err, sErr));
  EXPECT_TRUE(fs.PostCopyFileOperations("/a", 1, sOut, err, sErr));
  EXPECT_EQ(S(sOut), "keep");
  // The same error object went through all four notices, so this one check shows that none of them
  // set it.
  EXPECT_EQ(err, TavTErr_None);
  // Tries the 201 values from 0 to 200 as property numbers. Each is set to 5 and must still read
  // 0, which shows that the base's setter keeps nothing; a backend that wants a number to be
  // remembered has to store it and answer GetInt itself.
  for (int nProp = 0; nProp <= 200; nProp++) {
    fs.SetPropInt(QzFileSys::eFsProps(nProp), 5);
    EXPECT_EQ(fs.GetInt(QzFileSys::eFsProps(nProp)), 0) << nProp;
  }
  // Starts as true so that the false below must come from the call. CheckMonitoring succeeds
  // although StartMonitoring is unsupported: "not monitoring" is a valid answer, not an error.
  bool bMonitoring = true;
  EXPECT_TRUE(fs.CheckMonitoring(bMonitoring, err, sErr));
  EXPECT_FALSE(bMonitoring);
  EXPECT_TRUE(fs.calls.empty());
}

// The accessors read plain members of the base, so the test sets the members directly and needs no
// connection.
TEST(FileSysDefaultsTest, AccessorsAnswerFromTheBase) {
  CBareFs fs;
  EXPECT_FALSE(fs.IsConnected());
  fs.m_bConnected = true;
  fs.m_sServerA = "sftp://host";
  EXPECT_TRUE(fs.IsConnected());
  EXPECT_EQ(S(fs.GetServer()), "sftp://host");
  EXPECT_TRUE(fs.GetDisk().IsEmpty());
  // Both default to the object itself. A caller can go through TargetFS or LocalFS without a null
  // check, and a backend that wraps another one has to override them to lead elsewhere.
  EXPECT_EQ(fs.TargetFS(), &fs);
  EXPECT_EQ(fs.LocalFS(), &fs);
  EXPECT_FALSE(fs.QzCanElevate());
  EXPECT_FALSE(fs.IsMonitoring());
  fs.SetSystemUserId("u1");
  EXPECT_EQ(S(fs.m_sSystemUserIdA), "u1");
  fs.SetAllowReconnect(false);
  EXPECT_FALSE(fs.m_bAllowReconnect);
}

// AbandonShip has two independent sources, the callbacks' stop state and the file system's own
// flag. The steps switch on one at a time so that each answer has a single cause.
TEST(FileSysDefaultsTest, AbandonShipOnTheFlagOrAHardStopOnly) {
  CBareFs fs;
  // No callbacks have been set at this point, so the method has to cope without them and answer
  // false.
  EXPECT_FALSE(fs.AbandonShip());
  ICopyCallbacks callbacks;
  fs.SetCallbacks(&callbacks);
  // The first argument tells a hard stop from a soft one. A soft stop leaves AbandonShip false, so
  // work in progress may still be finished in order.
  callbacks.cbSetStop(false, "soft");
  EXPECT_FALSE(fs.AbandonShip());
  callbacks.cbSetStop(true, "hard");
  EXPECT_TRUE(fs.AbandonShip());
  // The hard stop has to be withdrawn first; otherwise the last check would be true because of it
  // and would prove nothing about the flag.
  callbacks.cbResetStop("test");
  fs.m_bAbandoned = true;
  EXPECT_TRUE(fs.AbandonShip());
}

// Gives each member a value other than its start value, calls InitFS and reads them back. A member
// that is added to the reset belongs in both halves, or the test will not notice when it is
// forgotten.
TEST(FileSysDefaultsTest, InitFsResetsAllButTheUserIdAndNewItemOwner) {
  CBareFs fs;
  ICopyCallbacks callbacks;
  fs.m_bConnected = true;
  fs.m_pCallbacks = &callbacks;
  fs.m_sServerA = "file://";
  fs.m_sRootDirA = "/r";
  fs.m_bAllowReconnect = false;
  fs.m_bCapable = false;
  // This element does not go back to zero: it is 5 here and must be 30 after the reset.
  fs.m_anFsValues[0] = 5;
  fs.m_nConnKind = 4;
  fs.m_Coords.sAcctKeyA = "k";
  fs.m_sSystemUserIdA = "uid";
  fs.m_sNewItemOwnerA = "owner";
  // Indexing the table with an unused number creates the record, so the table is not empty when
  // InitFS runs and the later IsEmpty check means something.
  fs.m_BlockIo[3].InitRW("/f", 2);

  fs.InitFS(false);
  EXPECT_FALSE(fs.IsConnected());
  EXPECT_EQ(fs.m_pCallbacks, nullptr);
  EXPECT_TRUE(fs.m_sServerA.IsEmpty() && fs.m_sRootDirA.IsEmpty());
  // Both flags were set to false above and return to true. A reset that simply zeroed the members
  // would leave reconnecting switched off.
  EXPECT_TRUE(fs.m_bAllowReconnect);
  EXPECT_TRUE(fs.m_bCapable);
  EXPECT_EQ(fs.m_anFsValues[0], 30);
  EXPECT_EQ(fs.m_nConnKind, 0u);
  EXPECT_TRUE(fs.m_Coords.sAcctKeyA.IsEmpty());
  EXPECT_TRUE(fs.m_BlockIo.IsEmpty());
  // The two values that outlive a reset. An owner of the instance that wants them gone has to
  // clear them itself.
  EXPECT_EQ(S(fs.m_sSystemUserIdA), "uid");
  EXPECT_EQ(S(fs.m_sNewItemOwnerA), "owner");
}

// The copy constructor divides the members in two: what describes the connection is copied, and
// what belongs to running work starts afresh. Every source member is set away from its start
// value, so the two groups can be told apart.
TEST(FileSysDefaultsTest, CopyTakesTheConnectionButNotTheTransferState) {
  CBareFs src;
  src.m_bConnected = true;
  src.m_sRootDirA = "/r";
  src.m_sSystemUserIdA = "uid";
  src.m_sNewItemOwnerA = "owner";
  src.m_nConnKind = 4;
  src.m_bAllowReconnect = false;
  src.m_bLockedRetryTaken = true;
  src.m_anFsCounters[0] = 9;
  src.m_BlockIo[0].Init("/f", 10);

  CBareFs copy(src);
  EXPECT_TRUE(copy.IsConnected());
  EXPECT_EQ(S(copy.m_sRootDirA), "/r");
  EXPECT_EQ(S(copy.m_sSystemUserIdA), "uid");
  EXPECT_EQ(copy.m_nConnKind, 4u);
  // The owner for new items is not copied, although InitFS keeps it. Whoever works with a copy has
  // to set it again.
  EXPECT_TRUE(copy.m_sNewItemOwnerA.IsEmpty());
  // The source has false here, so true is the copy's own start value and not something taken over.
  EXPECT_TRUE(copy.m_bAllowReconnect);
  EXPECT_FALSE(copy.m_bLockedRetryTaken);
  EXPECT_EQ(copy.m_anFsCounters[0], 0);
  // Open descriptors stay with the source. With an empty table the copy cannot report positions or
  // progress of transfers that it did not start.
  EXPECT_TRUE(copy.m_BlockIo.IsEmpty());
}

TEST(FileSysDefaultsTest, CopyOfAnUnlockedReadInstanceIsAssertion) {
  CBareFs src;
  src.m_bUberUnlockedRead = true;
  // The capture has to exist before the copy is made, because the assertion fires inside the copy
  // constructor. It collects the assertion, and execution goes on to the checks.
  zemo::test::CAssertCapture capture;
  CBareFs copy(src);
  // Compares the source text of the asserted expression, so renaming the constructor's parameter
  // or the member means changing this string too. The one-element vector also shows that nothing
  // else was asserted.
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"!src.m_bUberUnlockedRead"});
  // The assertion does not prevent the copy: an object is still made, and its flag is lowered.
  EXPECT_FALSE(copy.m_bUberUnlockedRead);
}

TEST(FileSysDefaultsTest, DescriptorTableGivesPositionAndProgress) {
  CBareFs fs;
  TavTermErr err;
  Str sErr;
  // Starts at -1 so that the 0 below must have been written. With an empty table, progress is zero
  // and not an error.
  int64_t nProgress = -1;
  fs.CollectProgress(nProgress);
  EXPECT_EQ(nProgress, 0);

  // An arbitrary start value, to show that a failed lookup leaves the position alone.
  uint64_t nPosn = 77;
  EXPECT_FALSE(fs.GetFilePosn(5, nPosn, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  // The message carries the descriptor's number, which tells the reader which of several open
  // files was meant.
  EXPECT_EQ(S(sErr), "GetFilePosn: non-existent FD 5");
  EXPECT_EQ(nPosn, 77u);
  EXPECT_TRUE(fs.m_BlockIo.IsEmpty());  // the failed lookup made no record

  fs.m_BlockIo[0].Init("/up", 100);
  fs.m_BlockIo[0].m_nPosn = 40;
  // Descriptor 9 gets its record merely by being indexed; Init is not called for it.
  fs.m_BlockIo[9].m_nPosn = 12;
  fs.CollectProgress(nProgress);
  // Progress is 40 and not 52, so the 12 of descriptor 9 is not added in.
  EXPECT_EQ(nProgress, 40);
  EXPECT_TRUE(fs.GetFilePosn(0, nPosn, err, sErr));
  EXPECT_EQ(nPosn, 40u);
  // A record made by indexing alone is enough for a position, so GetFilePosn depends on the
  // record's existence and not on Init.
  EXPECT_TRUE(fs.GetFilePosn(9, nPosn, err, sErr));
  EXPECT_EQ(nPosn, 12u);
}

}  // namespace
