// mediator-standin-shares.h: the mediator stand-in's shared folders and
// public links, written from what qztp/qz-mediator-shares.h expects.
//
// `CMediatorShareRoutes` keeps grants and links in memory and answers, by
// path (every route logs in with Digest as an account of the stand-in):
//   "/get-shared"      the grants made to ("shared-to-me" 1) or by the user
//                      as Tic records;
//   "/add-shared"      a new grant from the headers; the target user found
//                      by "to-email" (`AddUser`'s address); the name
//                      "to-server", or "<user>-<last folder name>" when it
//                      is empty, in the reply's "to-server"; 409 (kind 20)
//                      for the same grant twice unless "force-create" 1;
//   "/propose"         "to-server" proposed as above;
//   "/update-shared"   the grant of "fr-user", "fr-comp", "fr-folder",
//                      "to-user", "to-comp" gets "to-comp-new" (when sent)
//                      and the three flags; 404 (kind 17) when none;
//   "/delete-shared"   removes the grant ("to-comp" is its name), asked by
//                      its sharer or by the user it was made to; 404;
//   "/add-pub-link"    a link "L<n>" expiring "duration-min" minutes from
//                      now, in "link-id"; "/delete-pub-link" (404);
//   "/get-publinks"    the user's links as Tic records.
// `m_sRawListBody`, when set, is the body of the next list reply instead.
//
// Thread-safety: the tables are guarded by a lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qztp/qm-public-link-grant.h"
#include "qztp/qm-user-folder-grant.h"
#include "testsupport/mediator-standin.h"

namespace zemo::test {

class CMediatorShareRoutes {
 public:
  explicit CMediatorShareRoutes(CMediatorStandin& med) : m_med(med) {}

  // Adds the account to the stand-in with its e-mail address.
  void AddUser(const std::string& sUser, const std::string& sPassword, const std::string& sEmail);
  std::vector<QmUserFolderGrant> Grants() const;
  std::vector<QmPublicLinkGrant> Links() const;

  std::string m_sRawListBody;  // sent once as the next list body when set

  bool Serve(CStandinRequest& r);

 private:
  bool ServeLocked(CStandinRequest& r, const std::string& sUser);

  CMediatorStandin& m_med;
  mutable std::mutex m_lock;
  std::map<std::string, std::string> m_userByEmail;
  std::vector<QmUserFolderGrant> m_grants;
  std::vector<QmPublicLinkGrant> m_links;
  int m_nNextLink = 1;
};

// Routes the eight paths above of `med` to `routes` (which must outlive it).
void AttachMediatorShareRoutes(CMediatorStandin& med, CMediatorShareRoutes& routes);

}  // namespace zemo::test
