// file-server-session-verbs-test.cpp: the file-server session's verbs end to
// end, posted by curl to our HTTPS server (file-server-session-fixture.h):
// open, read, write and close by descriptor; listings and information;
// moves, deletions, new folders and links; times, attributes and free
// space; extended attributes; block transfers; the dispatch's refusals, the
// account checks and the reply conventions.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileserver/tests/file-server-session-fixture.h"
#include "portable/crypto/tav-digest.h"

namespace zemo::test {
namespace {

// Gives the digest in the form the block verbs and the "crc" header are compared with. It isn't
// upper case, which is why the download test can spoil a match just by upper-casing it.
std::string Md5(const std::string& s) {
  return S(QzMd5HashAsHexStr2(s.data(), static_cast<unsigned>(s.size())));
}

using FileServerVerbs = FileServerSessionTest;

// One file is driven through descriptor 5 from creation to close, and each step builds on the
// bytes and the file position left by the step before. The order of the posts therefore matters.
TEST_F(FileServerVerbs, OpenWriteReadCloseByDescriptor) {
  CQztpReply r = Post("OpenFile", "/docs/new.txt", {{"dix", "5"}, {"rws-mode", "18"}});
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  r = Post("WriteBufPosn", "/docs/new.txt", {{"dix", "5"}, {"position", "0"}}, "hello world");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  // The file holds 11 bytes, so a read of 100 from position 6 has only 11 - 6 = 5 left. It is
  // answered with those five rather than refused.
  r = Post("ReadBufPosn", "/docs/new.txt", {{"dix", "5"}, {"position", "6"}, {"length", "100"}});
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_EQ(r.Reason(), "SendingBuf");
  EXPECT_EQ(r.sBody, "world");
  EXPECT_EQ(r.Header("read"), "5");
  // Position 11 is exactly the end of the file. Reading there is a success with an empty body and
  // a count of 0, which is how a client sees the end.
  r = Post("ReadBufPosn", "/docs/new.txt", {{"dix", "5"}, {"position", "11"}, {"length", "10"}});
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_EQ(r.sBody, "");
  EXPECT_EQ(r.Header("read"), "0");
  // This verb sends the digest of the range in a header and leaves the body empty, so a client can
  // compare a block without fetching it.
  r = Post("ReadBufCrcPosn", "/docs/new.txt", {{"dix", "5"}, {"position", "0"}, {"length", "5"}});
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_EQ(r.Header("crc"), Md5("hello"));
  EXPECT_EQ(r.sBody, "");
  // The Ex form needs an info-mode and is refused without one. The descriptor stays usable, since
  // the same write succeeds just below.
  r = Post("WriteBufPosnEx", "/docs/new.txt", {{"dix", "5"}, {"position", "0"}}, "HELLO");
  EXPECT_EQ(r.nStatus, 400);
  EXPECT_EQ(r.Reason(), "bad info mode");
  // Five bytes are overwritten at the start, so the size in the returned record is still 11.
  r = Post("WriteBufPosnEx", "/docs/new.txt", {{"dix", "5"}, {"position", "0"}, {"info-mode", "1"}},
           "HELLO");
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_NE(r.sBody.find("|s=11|"), std::string::npos) << r.sBody;
  // The position follows the last write: it began at 0 and wrote five bytes, so it now stands at
  // 5, wherever the earlier reads had been.
  r = Post("GetFilePosn", "/docs/new.txt", {{"dix", "5"}});
  EXPECT_EQ(r.Header("position"), "5");
  r = Post("CloseFile", "/docs/new.txt", {{"dix", "5"}});
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  // Read straight from the disk, past the session, to show that the overwrite replaced the first
  // word and left the rest.
  EXPECT_EQ(ReadFile("root/new.txt"), "HELLO world");
  r = Post("ReadBufPosn", "/docs/new.txt", {{"dix", "5"}, {"position", "0"}, {"length", "5"}});
  EXPECT_EQ(r.nStatus, 500) << "a closed descriptor";
}

// Each row is one malformed request. No file is opened first, so an answer of 400 has to come from
// the check of the headers and not from a failed read.
TEST_F(FileServerVerbs, NumberHeadersAndLengthsAreChecked) {
  struct Case {
    const char* pszLabel;
    const char* pszVerb;
    CHeaderList headers;
    int nStatus;
    // Null where the wording is not pinned down; the loop then compares only the status.
    const char* pszReason;
  };
  // In the open rows, 3 and 19 are both answered with the complaint about the RW mode and 12 with
  // the one about the disposition. The row of 1048577 is one byte above the largest read, 1048576.
  const Case kCases[] = {
      {"no length", "ReadBufPosn", {{"position", "0"}}, 400, "no length"},
      {"no position", "ReadBufPosn", {{"length", "4"}}, 400, "no position"},
      {"bad dix", "ReadBufPosn", {{"dix", "x1"}, {"position", "0"}, {"length", "4"}}, 400, nullptr},
      {"huge length", "ReadBufPosn", {{"position", "0"}, {"length", "2147483647"}}, 400, nullptr},
      {"just too long", "ReadBuf", {{"length", "1048577"}}, 400, nullptr},
      {"huge crc length", "ReadBufCrc", {{"length", "4294967295"}}, 400, nullptr},
      {"bad rws", "OpenFile", {{"rws-mode", "3"}}, 400, "bad RW mode"},
      {"bad disposition", "OpenFile", {{"rws-mode", "12"}}, 400, "bad open disposition"},
      {"disposition first", "OpenFile", {{"rws-mode", "19"}}, 400, "bad RW mode"},
      {"Ex without info-mode", "OpenFileEx", {}, 400, "bad info mode"},
      {"CloseFileEx without info-mode", "CloseFileEx", {}, 400, "bad info mode"},
      {"download descriptor", "OpenDownload", {{"dix", "1"}}, 400, nullptr},
      {"no mod-time", "SetFileModTime", {}, 400, "no mod-time"},
      {"no page size", "ListDirPaged", {}, 400, "missing x-tav-page-size"},
      {"no attributes", "SetAttributes", {}, 400, "no attributes"},
  };
  // Every row is posted against a.txt, including the verbs that would change it or would need a
  // folder, because the request should fail on its headers first.
  for (const Case& c : kCases) {
    CQztpReply r = Post(c.pszVerb, "/docs/a.txt", c.headers);
    EXPECT_EQ(r.nStatus, c.nStatus) << c.pszLabel << ": " << r.Reason();
    if (c.pszReason != nullptr) {
      EXPECT_EQ(r.Reason(), c.pszReason) << c.pszLabel;
    }
  }
  // A length above the bound is refused before the file system is asked:
  // the reason names the bound, and no descriptor needed to be open.
  CQztpReply r = Post("ReadBufPosn", "/docs/a.txt", {{"position", "0"}, {"length", "2147483647"}});
  EXPECT_NE(r.Reason().find("largest read of 1048576"), std::string::npos) << r.Reason();
  EXPECT_EQ(r.Kind(), "9");
}

// Every post here leaves out "dix" and still reaches the file opened by the first one, so a
// missing descriptor header means descriptor 0.
TEST_F(FileServerVerbs, DownloadAndReadThroughDescriptorZero) {
  std::string sData(40000, 'z');
  // The 23 letters from a to w repeat, and 23 doesn't divide the block size. Offset 32768 leaves a
  // remainder of 16, so the second block starts with "q" and not with "a" as the first does; a
  // block read from the wrong place shows up.
  for (size_t i = 0; i < sData.size(); i++) sData[i] = static_cast<char>('a' + i % 23);
  m_dir.Write("root/big.bin", sData);
  CQztpReply r = Post("OpenDownload", "/docs/big.bin");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  // Only 40000 - 39990 = 10 bytes are left, so the request for 100 returns the last ten.
  r = Post("ReadBufPosn", "/docs/big.bin", {{"position", "39990"}, {"length", "100"}});
  EXPECT_EQ(r.sBody, sData.substr(39990));
  // Offsets and lengths in block lines are hexadecimal: 8000 is 32768 bytes. The digest is right,
  // so the reply marks this block with "=" and sends no data for it.
  const std::string sSame = "0 8000 " + Md5(sData.substr(0, 32768)) + "\n";
  // 16 bytes at offset 32768 with the right digest in upper case. Digests are compared as text, so
  // this counts as a difference, and the block comes back marked "!" with its lower-case digest
  // and its data.
  const std::string sUpper =
      "8000 10 " + S(CStr(Md5(sData.substr(32768, 16)).c_str()).MakeUpper()) + "\n";
  // The third line asks for offset A000, which is 40960 and past the 40000 bytes of the file. The
  // reply gives that block a length of 0 and the digest "00", and no data follows it.
  r = Post("DownloadFileBlock", "/docs/big.bin", {}, sSame + sUpper + "A000 10 00\n");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  const std::string sExpect = "=0 8000 " + Md5(sData.substr(0, 32768)) + "\n" + "!8000 10 " +
                              Md5(sData.substr(32768, 16)) + "\n" + sData.substr(32768, 16) +
                              "!A000 0 00\n";
  EXPECT_EQ(r.sBody, sExpect);
  // An oversized length in a block line is answered with 500, unlike an oversized length header,
  // which gets 400.
  r = Post("DownloadFileBlock", "/docs/big.bin", {}, "0 7FFFFFFF 00\n");
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Reason(), "bad buffer length");
  r = Post("DownloadFileBlock", "/docs/big.bin", {}, "garbage\n");
  EXPECT_EQ(r.Reason(), "bad checksum line");
  // 8001 is 32769, one byte more than the 8000 that the download accepted above.
  r = Post("UploadFileBlock-CompareCRC", "/docs/big.bin", {}, "0 8001 00\n");
  EXPECT_EQ(r.Reason(), "bad buffer length");
  // A bad header value is refused with 400, even though the body is empty and no path is given.
  r = Post("UploadFileBlock-SendBlocks", "", {{"same-old-new", "2"}});
  EXPECT_EQ(r.nStatus, 400);
  EXPECT_EQ(r.Reason(), "bad same-old-new");
  r = Post("CloseFile", "/docs/big.bin");
  EXPECT_EQ(r.nStatus, 200);
  r = Post("GetFileCheckSum", "/docs/big.bin");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  // The local file systems answer the digest in upper-case hex.
  EXPECT_EQ(S(CStr(r.Header("cksum").c_str()).MakeLower()), Md5(sData));
  EXPECT_EQ(r.Header("read"), "40000");
}

// An upload that sends only what changed: descriptor 0 is the old file, descriptor 1 the new one,
// and the new file is put together from blocks of the old one and blocks sent by the client.
TEST_F(FileServerVerbs, UploadBlocksIntoANewFile) {
  m_dir.Write("root/old.bin", "AAAABBBB");
  ASSERT_EQ(Post("OpenFile", "/docs/old.bin", {{"dix", "0"}}).nStatus, 200);
  // The new file doesn't exist yet; this rws-mode lets the open create it.
  ASSERT_EQ(Post("OpenFile", "/docs/new.bin", {{"dix", "1"}, {"rws-mode", "65"}}).nStatus, 200);
  // The digests describe the file the client wants. The path names the new file, but the
  // comparison is with the old one, since only that holds "AAAA" so far. Block 0 matches; block 4
  // is "BBBB" on the server and "CCCC" at the client, so it is marked "!".
  CQztpReply r = Post("UploadFileBlock-CompareCRC", "/docs/new.bin", {},
                      "0 4 " + Md5("AAAA") + "\n4 4 " + Md5("CCCC") + "\n");
  EXPECT_EQ(r.sBody, "=0 4 " + Md5("AAAA") + "\n!4 4 " + Md5("CCCC") + "\n");
  // A "=" line carries no data and its block is taken from the old file. A "!" line is followed
  // directly by its raw bytes, four here, with no line break after them.
  r = Post("UploadFileBlock-SendBlocks", "", {},
           "=0 4 " + Md5("AAAA") + "\n!4 4 " + Md5("CCCC") + "\nCCCC");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  // The line promises four bytes and the body ends after two.
  r = Post("UploadFileBlock-SendBlocks", "", {}, "!0 4 00\nCC");
  EXPECT_EQ(r.nStatus, 500) << "a block whose data ends early";
  Post("CloseFile", "/docs/old.bin", {{"dix", "0"}});
  Post("CloseFile", "/docs/new.bin", {{"dix", "1"}});
  // The first half can only have come from the old file, since "AAAA" was never sent. It also
  // shows that the broken block aimed at offset 0 left nothing behind.
  EXPECT_EQ(ReadFile("root/new.bin"), "AAAACCCC");
}

// Plain listings, single records and the paged walk, compared by pieces of the record text. In
// that text a name is preceded by its length, as in ":5:a.txt".
TEST_F(FileServerVerbs, ListingsAndInformation) {
  CQztpReply r = Post("ListDir", "/docs");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.Reason(), "SendingListing");
  EXPECT_NE(r.sBody.find("a.txt"), std::string::npos) << r.sBody;
  EXPECT_NE(r.sBody.find("sub"), std::string::npos);
  // A missing item is not an error for this verb: the status is 200 and the "not-found" header
  // tells the two cases apart.
  r = Post("GetInfo", "/docs/missing.txt");
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_EQ(r.Header("not-found"), "1");
  r = Post("GetInfo", "/docs/a.txt");
  EXPECT_EQ(r.Header("not-found"), "0");
  EXPECT_NE(r.sBody.find("|s=5|"), std::string::npos) << r.sBody;
  r = Post("GetInfoEx", "/docs/a.txt");
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_EQ(r.sBody.substr(0, 3), "[a[");
  // The body is a map of names to list. One of them, "nope", doesn't exist, and the request still
  // succeeds.
  r = Post("ListDirEx", "/docs", {}, "[a<:5:a.txt|:4:nope|>]");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.sBody.substr(0, 3), "[a[");
  // A recursive paged listing run to its end: every page but the last has
  // a next token, and the tree's four items arrive once each.
  std::string sToken, sAll;
  int nPages = 0;
  // Each turn passes on the token of the previous reply, and the first sends none. An empty token
  // in a reply ends the walk.
  for (;;) {
    CHeaderList h = {{"recursive", "1"}, {"x-tav-page-size", "2"}};
    if (!sToken.empty()) h.push_back({"x-tav-page-token", sToken});
    r = Post("ListDirPaged", "/docs", h);
    ASSERT_EQ(r.nStatus, 200) << r.Reason();
    sAll += r.sBody;
    sToken = r.Header("x-tav-next-page-token");
    // Four items at two a page need far fewer than ten pages, so this stops a walk whose token
    // never runs out instead of looping forever.
    ASSERT_LT(++nPages, 10);
    if (sToken.empty()) break;
  }
  // The length prefix and the closing bar make each match exact: ":3:sub|" can't be satisfied by
  // the record of "sub/b.txt", which begins with ":9:".
  for (const char* pszName : {":5:a.txt|", ":3:sub|", ":9:sub/b.txt|", ":3:out|"})
    EXPECT_NE(sAll.find(pszName), std::string::npos) << pszName << " in " << sAll;
  // A token that the session didn't hand out fails the request instead of starting the listing
  // again from the top.
  r = Post("ListDirPaged", "/docs",
           {{"recursive", "1"}, {"x-tav-page-size", "2"}, {"x-tav-page-token", "stale"}});
  EXPECT_EQ(r.nStatus, 500);
}

// One item is created, moved, linked and deleted in turn. Each step relies on the one before, and
// the folder can be removed at the end only because it has been emptied.
TEST_F(FileServerVerbs, NamespaceVerbs) {
  CQztpReply r = Post("MakeFolderEx", "/docs/newdir", {{"info-mode", "3"}});
  EXPECT_EQ(r.nStatus, 201);
  EXPECT_EQ(r.Reason(), "Created");
  r = Post("IsFolder", "/docs/newdir");
  EXPECT_EQ(r.Header("is-folder"), "True");
  // Refused before anything is touched; the next post moves the same file successfully.
  r = Post("MoveFile", "/docs/a.txt");
  EXPECT_EQ(r.nStatus, 400);
  EXPECT_EQ(r.Reason(), "no dest in MoveFile");
  r = Post("MoveFileEx", "/docs/a.txt", {{"dest", "/docs/newdir/a2.txt"}, {"info-mode", "3"}});
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.Reason(), "Moved");
  EXPECT_EQ(ReadFile("root/newdir/a2.txt"), "alpha");
  // The target is relative to the folder that holds the link, and GetLinkInfo returns it in that
  // same form, not resolved to a full path.
  r = Post("CreateLink", "/docs/link", {{"target", "newdir/a2.txt"}});
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  r = Post("GetLinkInfo", "/docs/link");
  EXPECT_EQ(r.Header("target-path"), "newdir/a2.txt");
  // A target header that is present but empty is treated like a missing one.
  r = Post("CreateLink", "/docs/empty", {{"target", ""}});
  EXPECT_EQ(r.Reason(), "no target");
  // Removes the link and not what it points to: the file is still there for the deletion that
  // follows.
  r = Post("DeleteLink", "/docs/link");
  EXPECT_EQ(r.Reason(), "Deleted");
  r = Post("DeleteFileEx", "/docs/newdir/a2.txt", {{"info-mode", "2"}});
  EXPECT_EQ(r.nStatus, 200);
  EXPECT_EQ(r.sBody.substr(0, 2), "[n") << "the parent folder's record";
  r = Post("DeleteFolder", "/docs/newdir");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_NE(access(m_dir.File("root/newdir").c_str(), F_OK), 0);
}

// Covers relative and absolute targets, targets that exist and may not exist, and one that enters
// "sub" first and then climbs out. A check of only the first path component would miss that last
// one.
TEST_F(FileServerVerbs, LinksOutOfTheServedFoldersAreRefused) {
  const std::string sOutside = m_dir.File("outside/secret.txt");
  for (const std::string& sTarget :
       {std::string("../outside/secret.txt"), std::string("../../../../etc/passwd"), sOutside,
        std::string("/etc/passwd"), std::string("sub/../../outside")}) {
    CQztpReply r = Post("CreateLinkEx", "/docs/evil", {{"target", sTarget}, {"info-mode", "0"}});
    EXPECT_EQ(r.nStatus, 500) << sTarget << ": " << r.Reason();
    struct stat st;
    // lstat looks at the link itself. stat would follow it, and for a target that doesn't exist it
    // would fail even if the link had been created.
    EXPECT_NE(lstat(m_dir.File("root/evil").c_str(), &st), 0) << sTarget;
  }
}

// Changes made through the session are checked both in its replies and on the disk.
TEST_F(FileServerVerbs, TimesAttributesAndFreeSpace) {
  CQztpReply r = Post("SetFileModTimeEx", "/docs/a.txt", {{"mod-time", "1600000000"}});
  EXPECT_EQ(r.Reason(), "bad info mode");
  r = Post("SetFileModTimeEx", "/docs/a.txt", {{"mod-time", "1600000000"}, {"info-mode", "1"}});
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_NE(r.sBody.find("|m=1600000000|"), std::string::npos) << r.sBody;
  r = Post("GetFileModTime", "/docs/a.txt");
  EXPECT_EQ(r.Header("mod-time"), "1600000000");
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("root/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
  r = Post("GetAttributes", "/docs/a.txt");
  EXPECT_FALSE(r.Header("attributes").empty());
  // Cuts the five bytes of "alpha" to two, by path and with no descriptor open.
  r = Post("SetFileLengthByNameEx", "/docs/a.txt", {{"length", "2"}, {"info-mode", "0"}});
  EXPECT_EQ(r.nStatus, 200) << r.Reason() << " / " << r.Header("reason");
  EXPECT_EQ(ReadFile("root/a.txt"), "al");
  r = Post("GetFreeDiskSpace", "/docs/a.txt");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  // The figures depend on the machine, so the test asks only that each header is filled in.
  EXPECT_FALSE(r.Header("total").empty());
  EXPECT_FALSE(r.Header("available").empty());
  EXPECT_FALSE(r.Header("free").empty());
}

TEST_F(FileServerVerbs, ExtendedAttributesRoundTrip) {
  // Tries the file system directly first, since not every one stores user attributes. The probe
  // stays on the file, so the listing below is searched for the new entry instead of being
  // compared as a whole.
  if (setxattr(m_dir.File("root/a.txt").c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on the temporary folder";
  // Names travel without the "user." namespace of the local disk.
  const std::string sMap = "[m(\n:4:test|!2<a\\0A>)]";
  // The value is two bytes long: the letter "a" and a byte written as the escape \0A.
  CQztpReply r = Post("SetExtendedAttrs", "/docs/a.txt", {}, sMap);
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  r = Post("GetExtendedAttrs", "/docs/a.txt");
  ASSERT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_NE(r.sBody.find(":4:test|!2<a\\0A>"), std::string::npos) << r.sBody;
  char buf[8];
  // getxattr returns the length of the value, so 2 shows that the escape was stored as one byte
  // and not as three characters.
  EXPECT_EQ(getxattr(m_dir.File("root/a.txt").c_str(), "user.test", buf, sizeof(buf)), 2);
  r = Post("SetExtendedAttrs", "/docs/a.txt", {}, "");
  EXPECT_EQ(r.nStatus, 500) << "an empty body is no map";
  r = Post("SetExtendedAttrsEx", "/docs/a.txt", {}, "[m()]");
  EXPECT_EQ(r.Reason(), "bad info mode");
}

TEST_F(FileServerVerbs, DispatchRefusalsAndReasonTexts) {
  // Verbs are case-sensitive: "ListDir" is served, "listdir" is not.
  CQztpReply r = Post("listdir", "/docs");
  EXPECT_EQ(r.nStatus, 400);
  EXPECT_EQ(r.Kind(), "9");
  // rfind with position 0 matches only at the start of the text, so this and the similar checks
  // below test a prefix.
  EXPECT_EQ(r.Reason().rfind("Unrecognized verb listdir", 0), 0u) << r.Reason();
  r = Post("Connect", "/docs");
  EXPECT_EQ(r.nStatus, 400);
  r = Post("", "/docs");
  EXPECT_EQ(r.Reason(), "Empty Verb in request, so this is not QZTP server talking");
  // A path carrying CR LF comes back in the reason with "_" in their place,
  // and injects no header.
  r = Post("GetInfo", "/docs/../x\r\nInjected: 1");
  EXPECT_EQ(r.nStatus, 400);
  EXPECT_EQ(r.Reason(),
            "PathSrc does not start with / or contains . or .. : /docs/../x__Injected: 1");
  EXPECT_TRUE(r.Header("injected").empty());
  // The dots are percent-encoded. The refusal shows that the path is decoded before it is checked
  // for "..".
  r = Post("MoveFile", "/docs/a.txt", {{"dest", "/docs/%2e%2e/x"}});
  EXPECT_EQ(r.nStatus, 400);
  EXPECT_EQ(r.Reason().rfind("PathDst does not start with / or contains . or .. : ", 0), 0u);
  // A root reached through a link out of the served folder is refused, and
  // leaves the session with no root: only a ping or a new root is served.
  r = Post("SetRootDir", "/docs/out");
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Reason().rfind("cannot set root folder: ", 0), 0u) << r.Reason();
  r = Post("GetProp", "/100");
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Kind(), "7");
  EXPECT_EQ(r.Reason(),
            "no root folder: the last root change was refused; set a root folder first");
  // Works without a root, unlike GetProp just above.
  r = Post("SimplePing", "");
  EXPECT_EQ(r.nStatus, 200);
  r = Post("SetRootDir", "/docs");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(r.Reason(), "RootDirSet");
  EXPECT_EQ(std::count(r.sBody.begin(), r.sBody.end(), '\n'), 40);
  EXPECT_NE(r.sBody.find("#58=1\n"), std::string::npos);
  EXPECT_FALSE(r.Header("g-server-info").empty());
  r = Post("GetProp", "/100");
  EXPECT_EQ(r.Reason(), "SendingProp");
  EXPECT_EQ(r.Header("prop"), "T") << "home folders answer property 100 with true";
}

// A new root names a folder of the whole view, whatever the current root;
// an account held to its scope never sets one outside the current root,
// not even after a refusal has left the session with no root.
TEST_F(FileServerVerbs, NewRootsNameTheirFolderAndKeepTheScope) {
  ASSERT_EQ(Post("SetRootDir", "/docs/sub").nStatus, 200);
  CQztpReply r = Post("SetRootDir", "/docs/sub");  // the same root again
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  r = Post("SetRootDir", "/docs");  // up again
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  ASSERT_EQ(Post("SetRootDir", "/docs/sub").nStatus, 200);
  // The account changes while the session stands at /docs/sub, so from here on that folder is the
  // scope it is held to.
  m_account.UserID = "storage";
  // The parent of the current root, then the whole view. The second try runs when the first has
  // already left no root, so it shows that the scope outlives the root.
  for (const char* pszRoot : {"/docs", ""}) {
    r = Post("SetRootDir", pszRoot);
    EXPECT_EQ(r.nStatus, 500) << pszRoot;
    EXPECT_EQ(r.Reason().rfind("ServCheckReadOper: ", 0), 0u) << pszRoot << ": " << r.Reason();
  }
  r = Post("GetInfo", "/b.txt");
  EXPECT_EQ(r.nStatus, 500) << "no root after a refused one";
  r = Post("SetRootDir", "/docs/sub");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
  EXPECT_EQ(S(m_session.m_pFS->m_sRootDirA), "/docs/sub");
  // The client's path starts at the new root, so "/b.txt" is the file that the whole view calls
  // /docs/sub/b.txt.
  r = Post("GetInfo", "/b.txt");
  EXPECT_EQ(r.nStatus, 200) << r.Reason();
}

TEST_F(FileServerVerbs, ReadOnlyAccountReadsButNeverWrites) {
  m_account.ReadOnly = true;
  EXPECT_EQ(Post("ListDir", "/docs").nStatus, 200);
  // An open without rws-mode counts as reading. It also leaves descriptor 2 open for the write
  // below, which is then refused for the account and not for want of a descriptor.
  EXPECT_EQ(Post("OpenFile", "/docs/a.txt", {{"dix", "2"}}).nStatus, 200);
  for (const auto& [sVerb, headers] : std::vector<std::pair<std::string, CHeaderList>>{
           {"OpenFile", {{"dix", "3"}, {"rws-mode", "1"}}},
           {"WriteBufPosn", {{"dix", "2"}, {"position", "0"}}},
           {"DeleteFile", {}},
           {"MoveFile", {{"dest", "/docs/b.txt"}}},
           {"SetFileModTime", {{"mod-time", "1"}}},
           {"SetExtendedAttrs", {}}}) {
    CQztpReply r = Post(sVerb, "/docs/a.txt", headers, "x");
    EXPECT_EQ(r.nStatus, 500) << sVerb;
    EXPECT_EQ(r.Reason(), "Read-only mode: copying files is not allowed") << sVerb;
    EXPECT_EQ(r.Kind(), "9") << sVerb;
  }
  // None of the refused verbs, the deletion and the move among them, reached the file.
  EXPECT_EQ(ReadFile("root/a.txt"), "alpha");
}

TEST_F(FileServerVerbs, DisconnectFreesTheFileSystem) {
  CQztpReply r = Post("Disconnect", "");
  EXPECT_EQ(r.Reason(), "Disconnected");
  r = Post("GetInfo", "/docs/a.txt");
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Reason(), "File System not Allocated on Verb GetInfo");
  // A second Disconnect succeeds too, so a client may repeat it without checking.
  EXPECT_EQ(Post("Disconnect", "").Reason(), "Disconnected");
}

TEST_F(FileServerVerbs, QztpSwitchedOffAnswersNoServer) {
  // Disconnect is used here because it needs no file system, as the test above shows; the refusal
  // can then only come from the switch.
  m_server.Settings.m_bQztpFileServer = false;
  CQztpReply r = Post("Disconnect", "");
  EXPECT_EQ(r.nStatus, 500);
  EXPECT_EQ(r.Reason(), "No QZTP server here");
}

}  // namespace
}  // namespace zemo::test
