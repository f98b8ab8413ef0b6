// tav-tree-mvc-internal.h: what the tree and list view units share inside
// this folder; not included from outside it.
#pragma once

#include "portable/core/tav-base.h"

// The soft assertion (level 0, condition text "FALSE") after which a failed
// check changes nothing and returns its neutral result.
#define TAV_TREE_MVC_SOFT_FAIL() ::TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0)
