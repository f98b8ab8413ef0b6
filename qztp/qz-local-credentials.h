// qz-local-credentials.h: what a program of the logged-in user needs to
// reach the local server through its elevation connection: the local server
// account's credentials and the server's file port.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "qztp/qztp-conn-info.h"

// The local server's file port, taken from its settings at the program's
// start-up; the product's default server port until then.
extern std::atomic<int32_t> g_nQztpElevatedFilePort;

// The user id and password of the local server account (`g_LocalAcct_conn`,
// loaded from "LocalAcct.tic" at start-up) into `conn`. Fails (kind 6)
// when there is no such account: "no local server account".
bool TavGetLocalCredentials(QztpConnInfo& conn, TavTermErr& err, TAV::CStringT<char>& sErr);
