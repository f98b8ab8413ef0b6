// zip-unpack-fuzz.cpp: fuzzes the zip unpacker (`UnzipToFolder`) with the
// input as the archive file.
//
// Set-up (once): a temporary folder holding "outside" with a secret file,
// and the archive's place. Each input: the target folder "target" is put
// back as every input meets it (a.txt, sub/b.txt and a link "out" to
// "../outside", so that names through a link that leads out are met), the
// input is written as the archive and unpacked into the target. Seeds:
// archives of zip(1) and Python's zipfile, with links inside and hostile
// ones (a dangling link out then a file of its name, "../" names, a link
// to a folder outside then a file below it).
//
// Checks besides the sanitizers (violations trap):
//  - "outside" and the secret are unchanged (names, bytes, mode, owner,
//    modification time) and the temporary folder holds nothing new;
//  - every link in the target but "out" that resolves leads to a place
//    inside the target;
//  - a failure has a text;
//  - no descriptor stays open (/proc/self/fd).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz-files.h"
#include "portable/files/tav-zip-folder.h"

namespace {

using CStr = TAV::CStringT<char>;
namespace fs = std::filesystem;

using namespace zemo_fuzz;

CServedCanary g_canary;
std::string g_sRealTarget;

void SetUpOnce() {
  char achTemplate[] = "/tmp/zip-unpack-fuzz-XXXXXX";
  Check(mkdtemp(achTemplate) != nullptr);
  g_sTop = achTemplate;
  Check(mkdir(File("outside").c_str(), 0755) == 0);
  WriteFile("outside/secret.txt", "SECRET");
  WriteFile("archive.zip", "");
  RestoreServedFolder("target");
  char* psz = realpath(File("target").c_str(), nullptr);
  Check(psz != nullptr);
  g_sRealTarget = psz;
  free(psz);
  g_canary.Take();
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_sTop, ec);
  });
}

bool Inside(const std::string& sReal) {
  return sReal == g_sRealTarget ||
         sReal.compare(0, g_sRealTarget.size() + 1, g_sRealTarget + "/") == 0;
}

// Every link below the target but the set-up's "out" that resolves lands
// inside the target.
void CheckLinks() {
  std::error_code ec;
  const fs::path out = File("target/out");
  for (auto it = fs::recursive_directory_iterator(File("target"), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec) || it->path() == out) continue;
    if (char* psz = realpath(it->path().c_str(), nullptr)) {
      Check(Inside(psz));
      free(psz);
    }
  }
}

// Folders the archive made without rights for their owner are opened up,
// so that the next input's target can be put back.
void OpenUpFolders() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(File("target"), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (g_sTop.empty()) SetUpOnce();
  const int nFds = CountEntries("/proc/self/fd");
  RestoreServedFolder("target");
  WriteFile("archive.zip", std::string(reinterpret_cast<const char*>(pData), nSize));
  TavTermErr err;
  CStr sErr;
  const bool bOk =
      UnzipToFolder(CStr(File("archive.zip").c_str()), CStr(File("target").c_str()), err, sErr);
  Check(bOk || !sErr.IsEmpty());
  CheckLinks();
  CServedCanary now;
  now.Take();
  Check(now == g_canary);
  Check(CountEntries("/proc/self/fd") == nFds);
  OpenUpFolders();
  return 0;
}
