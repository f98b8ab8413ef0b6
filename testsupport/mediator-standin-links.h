// mediator-standin-links.h: the mediator stand-in's "server-check-link",
// with which a file server learns whether a public link is valid and which
// of its local items it designates.
//
// `CMediatorLinkRoutes` holds links in memory: link id, owner user and
// computer, the item's local path. A request logs in with Digest as an
// account of the stand-in; a known link of the named owner and computer
// ("linkid", "to-user-real", "to-comp-real") is answered 200 with
// "item-real-path" and "med-tag"; any other with 404, "reason" and
// "x-tav-err" 9.
//
//   CMediatorLinkRoutes links(med);
//   links.AddLink({"L1", "alice", "server1", "/srv/alice/report.txt"});
//   AttachMediatorLinkRoutes(med, links);
//
// Thread-safety: the table is guarded by a lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "testsupport/mediator-standin.h"

namespace zemo::test {

struct CStandinLink {
  std::string sLinkId, sUser, sComp, sItemPath;
};

class CMediatorLinkRoutes {
 public:
  explicit CMediatorLinkRoutes(CMediatorStandin& med) : m_med(med) {}
  void AddLink(const CStandinLink& link);
  bool Serve(CStandinRequest& r);

  std::string m_sMedTag = "ZEMO-Med-TAG";  // "med-tag" of the replies; empty: none
  bool m_bOmitItem = false;                // answer without "item-real-path"

 private:
  CMediatorStandin& m_med;
  mutable std::mutex m_lock;
  std::vector<CStandinLink> m_links;
};

void AttachMediatorLinkRoutes(CMediatorStandin& med, CMediatorLinkRoutes& routes);

}  // namespace zemo::test
