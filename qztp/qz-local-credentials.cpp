// qz-local-credentials.cpp: the local server account's credentials and the
// local server's file port.
#include "qztp/qz-local-credentials.h"

#include "filesys/qz-account-info.h"

std::atomic<int32_t> g_nQztpElevatedFilePort{43333};

bool TavGetLocalCredentials(QztpConnInfo& conn, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (g_LocalAcct_conn.UserId.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "no local server account";
    return false;
  }
  TAV::CStringT<char> sPassword;
  if (!g_LocalAcct_conn.GetPassword(sPassword, err, sErr)) {
    sErr = "local server account: " + sErr;
    return false;
  }
  conn.m_sUserIdA = g_LocalAcct_conn.UserId;
  conn.SetPwd(sPassword);
  return true;
}
