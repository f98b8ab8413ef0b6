// qz-upnp-mapping.h: the UPnP port-mapping cache of the mediator
// registration (`QzUpnpCache`, one `QzUpnpCacheEntry` per address
// situation), and the constants of the mapping made on the home router.
//
// When the server sits behind a router, registration asks the router's
// Internet gateway service to forward one external TCP port (the first
// port plus the internal address's last byte) to the file server's port.
// The cache remembers per key "<external>-<internal>:<port>" which service
// and mapping were found (external port 99999: no device), so that later
// passes only verify the mapping. It lives in "upnp_cache_map.tic" in the
// profile folder (FORMAT.md beside this file); an older
// "upnp_cache_map.tix" is read when no ".tic" file exists and deleted by
// every save.
//
// The discovery and mapping themselves are members of the registration
// node (qz-registration.h). A mapping of the proposed port is replaced
// only when it is ours (its description starts with our tag, or it leads
// to our address); another device's mapping is left alone.
//
// Thread-safety: a cache belongs to the registration thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/net/upnp/tav-upnp.h"
#include "portable/streams/tav-stream.h"

// The first external port of our mappings (the daemon sets 43000) and the
// number of ports after it.
extern std::atomic<int32_t> g_nQZTP_ext_port_start;
inline constexpr int32_t QZTP_EXT_PORT_NPORTS = 256;
// The external port of an entry that found no UPnP device.
inline constexpr int32_t kQzUpnpNoDevicePort = 99999;

// The one-line form "%d -> %s:%d (%s) e=%d d=%s" of a mapping.
TAV::CStringT<char> QzUpnpMappingStr(const TavUpnpPortMapping& m);

struct QzUpnpCacheEntry {
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> m_sKey;      // "<external>-<internal>:<port>"
  TAV::CStringT<char> m_sExtAddr;  // external address when made
  TAV::CStringT<char> m_sIntAddr;  // internal address when made
  int32_t m_nIntPort = 0;          // file server port when made
  TavUpnpService m_service;        // the gateway service of the mapping
  TavUpnpPortMapping m_mapping;    // external port 99999: no device found
  uint32_t m_nCreated = 0;         // calendar seconds of the last discovery

  bool PutTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& sErr);
};

class QzUpnpCache {
 public:
  QzUpnpCache() : m_map(17) {}
  // Empties the cache, then reads "upnp_cache_map.tic" under `sFolder`, or
  // "upnp_cache_map.tix" when there is no ".tic". Failures: "Cannot open
  // UPnP cache: " (also when neither exists) or "Cannot read UPnP cache: ".
  bool Load(const TAV::CStringT<char>& sFolder, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes the Tic form (owner-only, atomically), then deletes the ".tix".
  bool Save(const TAV::CStringT<char>& sFolder, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Empties the cache and deletes the old files; always true.
  bool Delete(const TAV::CStringT<char>& sFolder);

  bool PutTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool GetTix(TavStream& s, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The entry of `sKey` (keys compare without case); null when absent.
  QzUpnpCacheEntry* Find(const TAV::CStringT<char>& sKey);
  void Set(const QzUpnpCacheEntry& entry);
  size_t GetCount() const { return m_map.GetCount(); }

 private:
  void Add(const QzUpnpCacheEntry& entry, const char* pszDupLog);
  TAV::CTavMap<TAV::CStringT<char>, QzUpnpCacheEntry,
               TAV::CStringElementTraitsI<TAV::CStringT<char>>>
      m_map;
};
