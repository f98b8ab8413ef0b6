// zm-unicode.h: canonical composition of UTF-16 text.
//
// Names that reach the system from other computers may spell an accented
// letter as one precomposed character or as a base letter followed by
// combining marks. Where names must compare equal whatever the spelling
// (the cache's name keys of a case-insensitive remote computer), both sides
// are composed first with `ComposeUnicode`.
//
// The composition is that of normalization form C for text already in its
// canonical order: each starter absorbs the following marks that compose
// with it and are not blocked by a mark of the same or a higher combining
// class; Hangul jamo compose into syllables. The tables cover the Basic
// Multilingual Plane (surrogate pairs are copied unchanged). Nothing is
// decomposed first, so precomposed text stays as it is.
//
// Thread-safety: a pure function over constant tables.
#pragma once

#include "portable/core/tav-string.h"

// The composed form of `s` (see the file comment).
TAV::CStringT<char16_t> ComposeUnicode(const TAV::CStringT<char16_t>& s);
