// qzsp-local-user.h: the facts about the logged-in system user that the
// elevation connection needs: the user's names (platform/zm-os-users.h)
// and whether the user is an administrator (portable/sys/tav-os-info.h:
// root, or a member of the group "sudo").
//
// Thread-safety: `g_bIsUserInAdminGroup` is set once, before `main`, and
// only read afterwards (tests may set it).
#pragma once

#include "platform/zm-os-users.h"
#include "portable/sys/tav-os-info.h"
