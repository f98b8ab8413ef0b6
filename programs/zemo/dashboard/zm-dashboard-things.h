// zm-dashboard-things.h: what the dashboard lists of the account manager's
// store (qztp/zemo-account-manager.h): its static servers and tunnel sets,
// copied in the store's own order under its lock, and the version of the
// store a tab last showed.
//
// Thread-safety: any thread (the store takes its own lock).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qztp/zemo-account-manager.h"

// Both lists of `am` (either may be null); false when the store could not
// be read.
bool ZmDashListThings(ZemoAccountManager& am, std::vector<ZemoStaticServer>* pServers,
                      std::vector<TavSocketClientTunnelInfoSet>* pSets);

// The store's version: its things time and generation (a save or a read
// of the file changes them).
struct ZmThingsVersion {
  int64_t tTime = 0;
  int64_t nGeneration = 0;
  bool operator==(const ZmThingsVersion& o) const {
    return tTime == o.tTime && nGeneration == o.nGeneration;
  }
  bool operator!=(const ZmThingsVersion& o) const { return !(*this == o); }
};
ZmThingsVersion ZmThingsVersionOf(ZemoAccountManager& am);
// A version that no store has (the next comparison rebuilds).
inline ZmThingsVersion ZmThingsVersionForced() { return ZmThingsVersion{-1, -1}; }

class QWidget;
// The dashboard's error box: the caption as the title, the text, OK with
// the stop icon (as `CAccountTreeUtils::ShowErrorMessage`). Tests set a
// hook that gets (caption, text) instead; null restores the box.
void ZmDashShowErrorMessage(QWidget* pParent, const TAV::CStringT<char>& sCaption,
                            const TAV::CStringT<char>& sText);
void ZmDashSetErrorHook(
    std::function<void(const TAV::CStringT<char>&, const TAV::CStringT<char>&)> fn);
