// tav-smb-common.h: what the SMB2/3 client shares with the SMB1 and
// discovery side: the server type guessed from the offered mechanisms
// (smb/discovery/tav-smb-conf.h) and SMB server name resolution with its
// process-wide cache (smb/discovery/tav-smb-resolve.h).
#pragma once

#include "smb/discovery/tav-smb-conf.h"
#include "smb/discovery/tav-smb-resolve.h"
