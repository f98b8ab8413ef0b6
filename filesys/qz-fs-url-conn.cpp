// qz-fs-url-conn.cpp: the URL helpers that work on a connection
// description (qz-fs-url.h).
#include "filesys/qz-fs-url.h"

#include "portable/formats/tav-url.h"

QzConnectInfo QzAccountServerOfConn(const QzConnectInfo& conn) {
  QzConnectInfo acct = conn;
  acct.m_sUrlA = QzGetPrefixServerOfUrl(conn.m_sUrlA);
  return acct;
}

void QzRemoveUserIdFromURL(QzConnectInfo& conn) {
  if (conn.m_sUserIdA.IsEmpty()) return;
  const TAV::CStringT<char> sUserAt = conn.m_sUserIdA + "@";
  // Only a user name that stands right after the scheme is user
  // information; the same text later in the URL is part of a name.
  const int nAt = conn.m_sUrlA.Find(sUserAt);
  if (nAt >= 0 && nAt == QzGetPrefixOfUrlA(conn.m_sUrlA).GetLength()) {
    conn.m_sUrlA.Delete(nAt, sUserAt.GetLength());
  }
}
