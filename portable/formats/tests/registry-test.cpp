// registry-test.cpp: reading switches from the emulated registry.
#include <gtest/gtest.h>

#include "portable/formats/tav-registry.h"

namespace {

// No root key is bound to a file, so every read keeps the caller's default.
TEST(RegistryTest, UnboundRootLeavesTheDefault) {
  for (uint32_t nDefault : {0u, 7u, 0xFFFFFFFFu}) {
    uint32_t nValue = nDefault;
    GfGetKeyValueSilent(nValue, u"HKEY_LOCAL_MACHINE", u"Software\\Tavro Systems\\Quorvane",
                        u"ConveyorDepth", kTavRegKeyRead);
    EXPECT_EQ(nValue, nDefault);
  }
}

}  // namespace
