// qz-webui-file-services.h: the JSON method services of the web
// interface's explorer for one server user.
//
// The user's service group gets one file service and one file operation
// service (fileservices/), with the
// icons under "/web-ui/svg/", the user's own password as master password,
// the kinds "file://" and "smbd://", and of the local disk only the
// folders the user is served: the home folder and the folders of the home
// view's extra names. A read-only user gets read-only services. In a
// program with an account manager, a read-only account manager service
// comes before them.
//
// Thread-safety: call with the user record's `UserLock` held.
#pragma once

#include "fileserver/qz-serv-account.h"
#include "qztp/qm-server-session.h"

// Adds the services to `user.Services` unless it has some already.
void QzEnsureWebUiServices(QmDirectOrReceiverUser& user, const QzServAccount& acct);
