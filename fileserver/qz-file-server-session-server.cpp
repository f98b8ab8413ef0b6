// qz-file-server-session-server.cpp: what the file-server session reads of
// the server's settings-and-users store.
#include "fileserver/qz-server-settings-and-users.h"

void QzFsServerFlags(QzServerSettingsAndUsers* pServer, bool& bQztpOn, bool& bOfficialStorage) {
  bQztpOn = true;
  bOfficialStorage = false;
  if (pServer == nullptr) return;
  if (!pServer->OfficialComputed.load()) pServer->ComputeOfficial();
  bOfficialStorage = pServer->OfficialStorage.load();
  QzCritSecLock lock(pServer->Lock(), "QzFileServerSession::ServeQZTPrequest");
  bQztpOn = pServer->Settings.m_bQztpFileServer;
}
