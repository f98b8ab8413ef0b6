// zm-client-options.h: the client's options file "Zemo.tix" (the mount
// and cache options) and the hooks through which the mount points read
// them (mounter/zm-mounter-hooks.h).
//
//   <ZemoOptions>
//   DisableCache = No
//   CachePath = "/home/ann/.cache/Zemo"
//   CacheSize = 20480                # MiB (the default): the disk cache's bound
//   CacheSpeed = -1                  # bytes per second; -1 unknown
//   Mount = <MountOptions>
//     Url = "qztps://studio.4711.zemo/"
//     AlwaysMounted = Yes
//     Letter = "E"                   # kept, never used: Linux mounts on folders
//     MntShr = "studio.zemo"
//     LastMTime = 1766900000
//   </MountOptions>
//   </ZemoOptions>
//
// Fields may come in any order; unknown fields are skipped; one "Mount"
// per computer. A missing file gives the defaults.
//
// Thread-safety: `ZmClientOptions()` and the hooks take the options' lock;
// the mount points call them from their threads.
#pragma once

#include <map>
#include <string>

#include "mounter/zm-mounter-hooks.h"
#include "portable/streams/tav-stream.h"

struct ZemoClientOptions {
  ZemoProgramOptions m_program;
  std::map<std::string, ZemoMountOptions> m_mounts;  // by URL

  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
};

// Reads `sPath` into the client's options (a missing file: the defaults)
// and installs the hooks; false with the reason for a file that does not
// read (the defaults then stay).
bool ZmLoadClientOptions(const TAV::CStringT<char>& sPath, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// A copy of the client's options.
ZemoClientOptions ZmClientOptions();
