// dav-registry-test.cpp: "webdav://" and "webdavs://" URLs open the WebDAV
// file system through the registry when a program registers its maker
// after the local kinds, and not when it does not (the daemon's set).
#include "backends/webdav/dav-registry.h"

#include <gtest/gtest.h>

#include <string>

#include "backends/local/local-fs-registry.h"
#include "portable/core/tav-auto-ptr.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

TEST(DavRegistry, ClientKindsOpenWebDavUrls) {
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzLocalFileSysInit(dir.Path().c_str(), nullptr, kQzDavFileSysMakers,
                                 kQzDavFileSysMakerCount, err, sErr))
      << sErr.GetRawString();
  for (const char* pszUrl : {"webdav://h.example/a", "webdavs://h.example:8443/"}) {
    SCOPED_TRACE(pszUrl);
    TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl(pszUrl));
    ASSERT_TRUE(pFs);
    EXPECT_EQ(std::string(pFs->GetStr(QzFsPropId(0)).GetRawString()), "WebDAV");
  }
  EXPECT_EQ(std::string(FileSysLib::GetFsNameByUrl("encr://").GetRawString()), "Encrypted FS");
  FileSysLib::Cleanup();
}

TEST(DavRegistry, TheLocalKindsAloneDoNot) {
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzLocalFileSysInit(dir.Path().c_str(), nullptr, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(FileSysLib::GetFsInfoByUrl("webdav://h.example/a"), nullptr);
  FileSysLib::Cleanup();
}

TEST(DavRegistry, TooManyKindsAreRefused) {
  zemo::test::CTempDir dir;
  QzFileSysMaker apfn[kQzFileSysPlaces];
  for (auto& pfn : apfn) pfn = kQzDavFileSysMakers[0];
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(QzLocalFileSysInit(dir.Path().c_str(), nullptr, apfn, kQzFileSysPlaces, err, sErr));
  EXPECT_EQ(FileSysLib::GetCount(), 0);
}

}  // namespace
