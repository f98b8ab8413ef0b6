// zm-mounter-hooks.h: what the mount points need of the client program's
// options, reached through hooks the client installs at start-up (the
// mounter sits below the program). Without a hook the defaults below
// hold: cache on in the default cache folder, no quota given, no stored
// mount options.
//
//   g_pZmGetProgramOptions = &MyClientOptions;     // in the client's main
//
// Thread-safety: the hooks are set once, before the first mount point is
// made; the functions they point to are called from any mount point's
// thread and must be safe for that.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"

// The client's options that the mount points read.
struct ZemoProgramOptions {
  bool m_bDisableCache = false;
  TAV::CStringT<char> m_sCachePath;  // empty: the default cache folder
  int64_t m_llCacheSpeed = -1;       // bytes per second; -1 unknown
  uint32_t m_nCacheSize = 20480;     // MiB: the bound of the disk cache (20 GiB)
  bool m_bMountSMBletters = false;
  bool m_bVFSMount = true;  // mount through the kernel (the only mode here)
  bool m_bDoNotShowNotification = false;
};

// The stored mount options of one computer, keyed by its URL.
struct ZemoMountOptions {
  TAV::CStringT<char> m_sUrl;
  bool m_bAlwaysMounted = false;
  char m_cLetter = 0;  // kept as stored, never used: Linux mounts on folders
  TAV::CStringT<char> m_sMntShr;
  int64_t m_nLastMTime = 0;  // seconds
};

// Null: the defaults of `ZemoProgramOptions`.
extern ZemoProgramOptions (*g_pZmGetProgramOptions)();
// Changes the client's options (the cache folder, speed and size); null:
// not kept.
extern void (*g_pZmPutProgramOptions)(const ZemoProgramOptions& opts);
// Fills the options of `opts.m_sUrl`; null: nothing stored.
extern void (*g_pZmGetMountOptions)(ZemoMountOptions& opts);
// Stores them; null: not kept.
extern void (*g_pZmPutMountOptions)(const ZemoMountOptions& opts);

// The options through the hook, or the defaults.
ZemoProgramOptions ZmProgramOptions();
void ZmPutProgramOptions(const ZemoProgramOptions& opts);
void ZemoGetMountOptions(ZemoMountOptions& opts);
void ZemoPutMountOptions(const ZemoMountOptions& opts);
