// tav-coll.h: the containers of the library, in one include.
//
// Element traits (tav-traits.h), node blocks and positions (tav-plex.h),
// the doubly linked list `TAV::CTavList` (tav-list.h), the array
// `TAV::CTavArray` (tav-array.h), the hash map `TAV::CTavMap` (tav-map.h)
// and set `CTavSet` (tav-set.h), the red-black tree `TAV::CRBTree`
// (tav-rbtree.h) and the ordered maps `TAV::CRBMap` and `TAV::CRBMultiMap`
// on it (tav-rbmap.h). Containers of strings with their default traits
// also need tav-string-traits.h.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-plex.h"
#include "portable/core/tav-rbmap.h"
#include "portable/core/tav-rbtree.h"
#include "portable/core/tav-set.h"
#include "portable/core/tav-traits.h"
