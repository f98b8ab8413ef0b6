// devtools-browser.h: a headless Chromium driven over the DevTools
// protocol, for tests that need a real browser against our servers (client
// hints, CORS preflights, cookies, the web interface's pages).
//
// The browser runs as a child ("chromium --headless --no-sandbox
// --remote-debugging-pipe" with a profile in the caller's folder) and
// speaks JSON messages, each ended by a NUL byte, on two pipes: it reads
// commands on its descriptor 3 and writes replies and events on its
// descriptor 4. `Start` opens one page and attaches to it; the page
// commands below go to that page's session.
//
//   zemo::test::CDevToolsBrowser browser;
//   std::string sErr;
//   if (!browser.Start(dir.Path(), sErr)) GTEST_SKIP() << sErr;
//   ASSERT_TRUE(browser.Navigate("http://127.0.0.1:8080/", sErr)) << sErr;
//   nlohmann::json value;
//   ASSERT_TRUE(browser.Evaluate("document.title", value, sErr)) << sErr;
//   ASSERT_TRUE(browser.Screenshot(dir.File("page.png"), sErr)) << sErr;
//
// Every wait is bounded (`m_nWaitMs`, 30 seconds by default): a browser
// that does not answer in time fails the call with a text saying what was
// awaited, it never hangs the test. Events that arrive while a reply is
// awaited are kept for `WaitForEvent`. Not thread-safe: one thread drives
// one browser. The destructor stops the browser (SIGTERM, then SIGKILL).
#pragma once

#include <sys/types.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zemo::test {

class CDevToolsBrowser {
 public:
  static constexpr const char kProgram[] = "/usr/bin/chromium";
  static bool Installed();

  CDevToolsBrowser() = default;
  ~CDevToolsBrowser();
  CDevToolsBrowser(const CDevToolsBrowser&) = delete;
  CDevToolsBrowser& operator=(const CDevToolsBrowser&) = delete;

  // Starts the browser with its profile in `sFolder` (which must exist and
  // outlive it) and `extraArgs` after the fixed ones, opens a blank page
  // and attaches to it (Page, Runtime and Network domains enabled). False
  // with `sErr` when it cannot start or does not answer.
  bool Start(const std::string& sFolder, std::string& sErr,
             const std::vector<std::string>& extraArgs = {});
  // Ends the browser and reaps it; nothing when none runs.
  void Stop();

  // Sends `sMethod` with `params` (to the page's session unless
  // `bBrowserLevel`) and waits for its reply: true with the reply's
  // "result"; false with the protocol's error message or the wait's.
  bool Command(const std::string& sMethod, const nlohmann::json& params, nlohmann::json& result,
               std::string& sErr, bool bBrowserLevel = false);
  // Waits for the next event `sMethod` (one kept from earlier first); its
  // "params".
  bool WaitForEvent(const std::string& sMethod, nlohmann::json& params, std::string& sErr);
  // Drops the events kept so far.
  void ClearEvents() { m_events.clear(); }

  // Page.navigate, then waits for the page's load event. A navigation the
  // browser refuses (an "errorText" in the reply) fails with that text.
  bool Navigate(const std::string& sUrl, std::string& sErr);
  // Runtime.evaluate of `sExpression` (awaiting a promise it returns); the
  // value, returned by value. A thrown exception fails with its text.
  bool Evaluate(const std::string& sExpression, nlohmann::json& value, std::string& sErr);
  // Network.getCookies of the page (for `urls`, or all the page's URLs):
  // the array of cookie objects.
  bool GetCookies(nlohmann::json& cookies, std::string& sErr,
                  const std::vector<std::string>& urls = {});
  // Page.captureScreenshot as PNG, written to `sPngPath`.
  bool Screenshot(const std::string& sPngPath, std::string& sErr);

  int m_nWaitMs = 30000;  // bound of every wait for the browser

 private:
  bool Send(const nlohmann::json& message, std::string& sErr);
  // The next message, from the buffer or the pipe, within the bound.
  bool NextMessage(nlohmann::json& message, const std::string& sAwaited, std::string& sErr);
  bool AttachToPage(std::string& sErr);

  pid_t m_pid = -1;
  int m_fdToBrowser = -1;    // our end of the browser's descriptor 3
  int m_fdFromBrowser = -1;  // our end of its descriptor 4
  int m_nNextId = 1;
  std::string m_sSession;  // the page's session id
  std::string m_sBuffer;   // bytes read, not yet a whole message
  std::deque<nlohmann::json> m_events;
};

}  // namespace zemo::test
