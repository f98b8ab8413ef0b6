// tav_smb_ntstatus.h: the texts of the NT status codes of SMB responses.
//
// `TavSmbNtStatusString(0xC0000022, err)` gives "Access Denied (0xc0000022)"
// and sets err to kind 7 (access denied); a code the table does not hold
// gives "Unknown error (0x%08x)" and kind 9. The table is constant; any
// thread may call it.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

TAV::CStringT<char> TavSmbNtStatusString(uint32_t nStatus, TavTermErr& err);
