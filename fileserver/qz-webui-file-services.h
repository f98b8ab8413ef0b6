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

// Whether `acct` gets the services: a user registered with the mediator
// (not a local account) who is an administrator, or any such user once the
// browser setup is done; never on a forwarder or storage server.
bool QzWebUiServicesAllowed(const QzServAccount& acct);
// Adds the services to `user.Services` unless it has some already or
// `acct` is not allowed them (the explorer is then closed to the user).
void QzEnsureWebUiServices(QmDirectOrReceiverUser& user, const QzServAccount& acct);
