// qzsp-e2e-fixture.h: the whole file server on loopback
// (`FileServerE2E`, server users "alice" and "bob") for the tests of the
// transfer-protocol client: back-off pauses return at once while a test
// runs, no proxy of the environment is used, and an error record with its
// text for the calls under test; `Pattern`, file contents that show a
// shifted or lost block.
#pragma once

#include <cstddef>
#include <string>

#include "fileserver/tests/main-server-test-util.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"

namespace zemo::test {

// `nSize` bytes of a pattern that repeats neither within a block nor
// from one block to the next.
inline std::string Pattern(size_t nSize) {
  std::string s(nSize, '\0');
  for (size_t i = 0; i < nSize; i++) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class QzspE2E : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = &NoSleep;  // back-off pauses return at once
    TAV::TavInstallCoreHooks(hooks);
  }
  void TearDown() override {
    TAV::TavInstallCoreHooks(m_savedHooks);
    FileServerE2E::TearDown();
  }

  TAV::CTavCoreHooks m_savedHooks = TAV::TavGetCoreHooks();
  CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  TavTermErr m_err;
  CStr m_sErr;

 private:
  static void NoSleep(int) {}
};

}  // namespace zemo::test
