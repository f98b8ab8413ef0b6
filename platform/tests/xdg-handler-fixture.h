// xdg-handler-fixture.h: a recording desktop handler for the xdg-utils
// tests: a temporary XDG data and configuration folder whose default
// application for one MIME type (or URL scheme) writes its arguments, one
// per line, to "got.txt", and an environment that makes xdg-utils use it
// (a desktop session without an X server, no desktop of its own).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/env-scope.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

class CXdgHandlerFixture : public ::testing::Test {
 protected:
  // Installs the handler for `pszMimeType` ("text/plain",
  // "x-scheme-handler/mailto"), called with `pszField` ("%f", "%u");
  // skips the test without `pszProgram`.
  void InstallHandler(const char* pszProgram, const char* pszMimeType, const char* pszField) {
    if (!HaveProgram(pszProgram)) GTEST_SKIP() << "xdg-utils not installed";
    const std::string d = m_dir.Path();
    mkdir((d + "/data").c_str(), 0700);
    mkdir((d + "/data/applications").c_str(), 0700);
    mkdir((d + "/config").c_str(), 0700);
    std::ofstream(d + "/rec.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << d << "/got.txt\n";
    chmod((d + "/rec.sh").c_str(), 0700);
    std::ofstream(d + "/data/applications/zmrec.desktop")
        << "[Desktop Entry]\nType=Application\nName=Rec\nExec=" << d << "/rec.sh " << pszField
        << "\nMimeType=" << pszMimeType << ";\n";
    std::ofstream(d + "/config/mimeapps.list")
        << "[Default Applications]\n" << pszMimeType << "=zmrec.desktop\n";
    for (const char* n : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "DISPLAY",
                          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) {
      m_env.Unset(n);
    }
    m_env.Set("XDG_DATA_HOME", (d + "/data").c_str());
    m_env.Set("XDG_CONFIG_HOME", (d + "/config").c_str());
    m_env.Set("XDG_DATA_DIRS", (d + "/data:/usr/share").c_str());
    m_env.Set("DISPLAY", ":99");  // a desktop session (no X server is needed)
  }
  // What the handler was called with; empty when it was not.
  std::string Got() const {
    std::ifstream f(m_dir.Path() + "/got.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  CTempDir m_dir;
  CEnvVarScope m_env;
};

}  // namespace zemo::test
