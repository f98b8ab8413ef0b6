// tav-localize-tables.h: the two compiled-in tables of English texts, in
// the layout of tav-localize.h (pairs of id name and text, service entries
// "" and a decimal id, a null pointer at the end that no walk reads).
//
// `g_FSGUI_IDs_Strings` holds the file-system interface library's texts,
// ids from 8300; `g_Zemo_IDs_Strings` the product's own, ids from 0. The
// client fills the string table from both, in that order
// (`CLocalizedString::InitLocalizationFromMultipleTables`): the names the
// two share ("GFS_LANGUAGE", "GFS_LANGUAGE_ENGLISH", ...) keep the ids of
// the first table with the English of the second.
//
// The tables grow with the code that shows their texts: an entry is added
// where its string id belongs (a service entry places it), never moved, for
// language files and callers name it by id name and string id.
#pragma once

extern const char* const g_FSGUI_IDs_Strings[];
extern const int g_FSGUI_IDs_count;  // pointers, the closing null included
extern const char* const g_Zemo_IDs_Strings[];
extern const int g_Zemo_IDs_count;  // pointers, the closing null included
