// tav-user-id-passwd.h: `TavUserIdPasswd`, a user id with its password.
//
// The file server keeps one per folder-grant record: the ticket key as the
// user id and the secret the mediator sealed for it as the password, the
// credentials a client of another user authenticates with. The password is
// held in clear in memory (the authentication needs it); it never goes to a
// log line, and `StrA` shows the user id only.
//
// Thread-safety: a plain value; its holder guards it.
#pragma once

#include <type_traits>

#include "portable/core/tav-string.h"

class TavUserIdPasswd {
 public:
  using tav_relocatable = std::true_type;  // two strings
  using CStr = TAV::CStringT<char>;

  // Both texts emptied.
  void Empty() {
    UserId.Empty();
    Password.Empty();
  }
  // "userid=<UserId>" for logs; never the password.
  CStr StrA() const { return "userid=" + UserId; }

  CStr UserId;    // the user id
  CStr Password;  // its password, in clear; never logged
};
