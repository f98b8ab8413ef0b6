// tav-policy.h: machine-wide policies read from the emulated registry.
//
// A policy is a named setting under "HKEY_LOCAL_MACHINE". A program that
// wants policies keeps a table of `CQzOption`s (ended by an option of kind
// 0) alive for the rest of the process and hands it to `LoadPolicies`;
// `GetPolicy` then finds an option by its exact name. Without a table every
// name gives the empty option (kind 0, flag clear), so every policy is off.
//
//   static CQzOption s_policies[] = {
//       {CQzOption::enOptionYesNo, "NoLocalElevation", "", "no"},
//       {CQzOption::enOptionEnd, "", "", ""}};
//   LoadPolicies(true, u"Software\\Tavro Systems\\Policies", s_policies, sErr);
//   if (GetPolicy("NoLocalElevation").m_bFlag) ...
//
// Thread-safety: load the table before other threads look policies up; no
// lock guards it. The empty option is made safely on first use.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

class CQzOption {
 public:
  enum enOptionType : int32_t {
    enOptionEnd = 0,    // ends a table; the empty option
    enOptionText = 1,   // a text policy
    enOptionText2 = 2,  // a text policy
    enOptionYesNo = 3,  // a yes/no policy
  };
  // The flag is set when `pszValue` is exactly "yes".
  CQzOption(enOptionType eType, const char* pszName, const char* pszText2, const char* pszValue);

  enOptionType m_eType;
  TAV::CStringT<char> m_sName;   // matched exactly
  TAV::CStringT<char> m_sText2;  // kept, never read here
  TAV::CStringT<char> m_sValue;
  bool m_bFlag;
};

// Makes `pTable` the current table (kept by the caller); with `bLoad` fills
// it from the values named like its options in the key `pszKeyPath` under
// "HKEY_LOCAL_MACHINE": text policies from strings (missing: empty), yes/no
// policies from integers (missing: 0; not 0: flag set and "yes", else
// "no"). Always true; `sErr` is left alone.
bool LoadPolicies(bool bLoad, const char16_t* pszKeyPath, CQzOption* pTable,
                  TAV::CStringT<char>& sErr);
// Clears every flag and value text of the current table.
void NullifyPolicies();
// The first option named `pszName`, else the empty option.
const CQzOption& GetPolicy(const char* pszName);
// Sets the flag of a yes/no option (the value text stays); false when there
// is none of that name or it is of another kind.
bool SetPolicy(const char* pszName, bool bValue);
