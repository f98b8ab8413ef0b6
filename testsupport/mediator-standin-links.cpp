// mediator-standin-links.cpp: "server-check-link" of the mediator
// stand-in; see mediator-standin-links.h.
#include "testsupport/mediator-standin-links.h"

namespace zemo::test {

void CMediatorLinkRoutes::AddLink(const CStandinLink& link) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_links.push_back(link);
}

bool CMediatorLinkRoutes::Serve(CStandinRequest& r) {
  bool bAnswered = false;
  if (!m_med.Login(r, bAnswered)) return false;
  if (bAnswered) return true;
  std::string sItem;
  bool bFound = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Link id, owner and computer must all match. The loop runs to the end, so the last matching
    // link wins; its path is copied out so that the reply is sent without the lock.
    for (const CStandinLink& l : m_links) {
      if (l.sLinkId == r.Header("linkid") && l.sUser == r.Header("to-user-real") &&
          l.sComp == r.Header("to-comp-real")) {
        sItem = l.sItemPath;
        bFound = true;
      }
    }
  }
  // A known id with the wrong owner or computer gets the same 404 as an unknown id.
  if (!bFound) return r.Refuse(404, "no such link: " + r.Header("linkid"), 9);
  if (!m_sMedTag.empty()) r.txn.m_outHeaders.SetOutHeader("med-tag", m_sMedTag.c_str());
  if (!m_bOmitItem) r.txn.m_outHeaders.SetOutHeader("item-real-path", sItem.c_str());
  return r.Reply(200, "OK", "link ok");
}

void AttachMediatorLinkRoutes(CMediatorStandin& med, CMediatorLinkRoutes& routes) {
  // The handler keeps a reference, so routes must outlive its use by med.
  med.SetRoute("/server-check-link", [&routes](CStandinRequest& r) { return routes.Serve(r); });
}

}  // namespace zemo::test
