// qztp-cache.h: the connection cache, which remembers per pair of network
// positions whether a direct connection to a computer worked, and the
// background direct-connection test that feeds it.
//
// A transport that may go either way asks the cache (the decision lives in
// qztp-cache.cpp): a key whose last test succeeded goes direct; otherwise
// the forwarder is used and, once the waiting period since the last
// attempt is over (5 minutes for a path that never worked, 1 minute when
// it worked within 3 days of the last attempt, else 60 minutes), a
// background test POSTs "/PING" to the computer's address and stores the
// outcome. The key is the transport's resolve key "<my ext ip>:<my local
// ip>-<ext ip>:<port>-<intl ip>:<port>-<computer id>", compared without
// regard to case.
//
// File "/qztp-connect-cache.tic" in `QztpTransport::m_sProfileFolder`,
// Tic text (FORMAT.md): "[m(" then per entry a line feed and
// "[a=<attempt>|b=<success>|k:<len>:<key>|]", then ")]". It is written
// atomically with owner-only permissions after every test. A missing file
// is an empty cache; a file that cannot be read or parsed is an error,
// never taken for an empty cache (the decision then starts empty in
// memory but leaves the file alone until a test writes a fresh one).
//
// Thread-safety: `g_QztpCache_cs` guards the map, the path, every entry
// and the start of tests; a test thread takes it only to store its result.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"

// One background direct test: its target, transaction and connection.
class QztpTestThread : public TavThread {
 public:
  // Connects, POSTs "/PING", stores the outcome in the entry `m_sKeyA`
  // and saves the cache file. Always true.
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  TAV::CStringT<char> m_sKeyA;  // the entry the result goes to
  TavHttpConnectoid m_target;
  TavHttpTxn m_txn;
  TavHttpConnection m_conn;
  ICopyCallbacks* m_pCallbacks = nullptr;  // `g_callback`
};

// One cache entry.
class QztpCacheIpAddrInfo {
 public:
  ~QztpCacheIpAddrInfo();
  // "[", "a" and "b" as unsigned 32-bit Tic numbers, "k" and the key, "]".
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // A test thread was started and has not finished.
  bool TestRunning() const { return m_pTest != nullptr && m_pTest->IsRunning(); }

  TAV::CStringT<char> m_sKeyA;
  QztpTestThread* m_pTest = nullptr;  // owned; the last test started
  int64_t m_tLastAttempt = 0;         // seconds since 1970; 0 never
  int64_t m_tLastSuccess = 0;
};

class QztpCache {
 public:
  using CMap = TAV::CTavMap<TAV::CStringT<char>, QztpCacheIpAddrInfo*,
                            TAV::CStringElementTraitsI<TAV::CStringT<char>>>;

  ~QztpCache() { Empty(); }
  // Removes every entry (waiting for finished tests' threads).
  void Empty();
  // The entry of `sKey` (any case), or null.
  QztpCacheIpAddrInfo* Find(const TAV::CStringT<char>& sKey);
  // The entry of `sKey`, made (never tested) when absent.
  QztpCacheIpAddrInfo* FindOrAdd(const TAV::CStringT<char>& sKey);

  // Reads `m_sPathA`. A missing file: true, the map unchanged. A file that
  // cannot be read or parsed: false with "'<path>': " and the reason.
  bool LoadFromFile(TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes `m_sPathA` atomically with mode 0600. Failures: "PutTic: " or
  // the file layer's text; refused while `m_bNoSave` is set.
  bool SaveToFile(TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Tag "m" empties the map and reads the list; a duplicate key is logged
  // and the later entry kept.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sPathA;  // empty until first loaded
  CMap m_map;                    // owned values
  bool m_bNoSave = false;        // the file could not be read: it is left alone
  std::atomic<int> m_nTestsDone{0};  // finished tests, for those who wait on them
};

extern QztpCache g_QztpCache;
extern QzAutoCriticalSection g_QztpCache_cs;

// The name of the cache file inside the profile folder.
inline constexpr char kQztpCacheFileName[] = "/qztp-connect-cache.tic";
