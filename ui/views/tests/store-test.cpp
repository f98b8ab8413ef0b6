// Store tests: ids, insertion order and its cache, siblings and parents,
// events and their reference-count rules, rows and failures.
#include <gtest/gtest.h>

#include "portable/core/tav-ref-ptr.h"
#include "testsupport/assert-capture.h"
#include "ui/views/tav-tree-mvc-store.h"

TEST(Store, SelfTest) { EXPECT_TRUE(CTavUITreeMVCStore::SelfTest()); }
