// devtools-browser.cpp: the child browser, its two pipes and the message
// loop. Replies are matched by id; everything else is an event and kept.
#include "testsupport/devtools-browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

// Runs a headless Chromium as a child process and drives it with JSON messages. `Start` spawns it,
// then `AttachToPage` obtains the session id that later page commands carry. `Navigate`,
// `Evaluate`, `GetCookies` and `Screenshot` all go through `Command`, which writes with `Send` and
// reads with `NextMessage`. Events that `Command` meets while it waits go into `m_events`, where
// `WaitForEvent` looks before it reads the pipe itself. `Stop` resets the process, pipes, session
// and buffers, so `Start` can be called again on the same object.
extern char** environ;

namespace zemo::test {

namespace {

using Clock = std::chrono::steady_clock;

// Base64 (the screenshot's data) into bytes.
std::string DecodeBase64(const std::string& s) {
  // Each character adds 6 bits, and a byte leaves as soon as 8 are there. "TWFu" starts with 19
  // and 22: 12 bits, of which the top 8 give 77, 'M', and 4 stay for the next byte. Padding and
  // line breaks are skipped, and leftover bits at the end are dropped.
  std::string out;
  int nBits = 0;
  unsigned nAcc = 0;
  for (char c : s) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    nAcc = (nAcc << 6) | static_cast<unsigned>(v);
    nBits += 6;
    if (nBits >= 8) {
      nBits -= 8;
      out += static_cast<char>((nAcc >> nBits) & 0xFF);
    }
  }
  return out;
}

bool Reaped(pid_t pid) {
  int nStatus = 0;
  // WNOHANG makes this a poll: 0 while the child still runs. True also means that the pid has been
  // collected and must not be signalled or waited for again.
  return waitpid(pid, &nStatus, WNOHANG) == pid;
}

}  // namespace

bool CDevToolsBrowser::Installed() { return access(kProgram, X_OK) == 0; }

CDevToolsBrowser::~CDevToolsBrowser() { Stop(); }

bool CDevToolsBrowser::Start(const std::string& sFolder, std::string& sErr,
                             const std::vector<std::string>& extraArgs) {
  Stop();
  int aTo[2], aFrom[2];
  if (pipe2(aTo, O_CLOEXEC) != 0) {
    sErr = "pipe: " + std::string(strerror(errno));
    return false;
  }
  if (pipe2(aFrom, O_CLOEXEC) != 0) {
    sErr = "pipe: " + std::string(strerror(errno));
    close(aTo[0]);
    close(aTo[1]);
    return false;
  }
  std::vector<std::string> args = {kProgram,
                                   "--headless",
                                   "--no-sandbox",
                                   "--remote-debugging-pipe",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + sFolder + "/chromium-profile"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back("about:blank");
  std::vector<char*> argv;
  // These pointers go into the strings of `args`, so `args` must not change from here until the
  // spawn.
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The pipe ends were opened close-on-exec; the copies made by dup2 are not, so the browser
  // inherits them as 3 and 4.
  posix_spawn_file_actions_adddup2(&actions, aTo[0], 3);
  posix_spawn_file_actions_adddup2(&actions, aFrom[1], 4);
  const int nRc = posix_spawn(&m_pid, kProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copies of the child's ends must go: while we held the write end of `aFrom`, a browser that
  // exits would never show up as end of file in `NextMessage`.
  close(aTo[0]);
  close(aFrom[1]);
  m_fdToBrowser = aTo[1];
  m_fdFromBrowser = aFrom[0];
  if (nRc != 0) {
    // After a failed spawn the pid has no defined value; -1 keeps `Stop` from signalling it, while
    // the pipes are still closed there. The error is the return value, not errno.
    m_pid = -1;
    sErr = "cannot start " + std::string(kProgram) + ": " + strerror(nRc);
    Stop();
    return false;
  }
  if (AttachToPage(sErr)) return true;
  Stop();
  return false;
}

bool CDevToolsBrowser::AttachToPage(std::string& sErr) {
  nlohmann::json result;
  // There is no session yet, so the commands up to the attach are sent at browser level.
  if (!Command("Target.getTargets", nlohmann::json::object(), result, sErr, true)) return false;
  std::string sTarget;
  for (const auto& t : result["targetInfos"]) {
    // With several pages the last one listed is taken.
    if (t.value("type", "") == "page") sTarget = t.value("targetId", "");
  }
  if (sTarget.empty()) {
    if (!Command("Target.createTarget", {{"url", "about:blank"}}, result, sErr, true)) return false;
    sTarget = result.value("targetId", "");
  }
  if (!Command("Target.attachToTarget", {{"targetId", sTarget}, {"flatten", true}}, result, sErr,
               true))
    return false;
  // From here on `Command` adds this id unless told otherwise, so the domains below are enabled
  // for the page. `Navigate` depends on that: without Page.enable no load event would be sent.
  m_sSession = result.value("sessionId", "");
  for (const char* pszDomain : {"Page.enable", "Runtime.enable", "Network.enable"}) {
    if (!Command(pszDomain, nlohmann::json::object(), result, sErr)) return false;
  }
  return true;
}

void CDevToolsBrowser::Stop() {
  if (m_fdToBrowser >= 0) close(m_fdToBrowser);
  if (m_fdFromBrowser >= 0) close(m_fdFromBrowser);
  m_fdToBrowser = m_fdFromBrowser = -1;
  // The test matters: kill with -1 would signal every process we may signal.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    bool bGone = false;
    while (!(bGone = Reaped(m_pid)) && Clock::now() < deadline) usleep(20000);
    if (!bGone) {
      // SIGKILL cannot be caught or ignored, so the wait below may block without a deadline.
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  m_pid = -1;
  m_sSession.clear();
  // Bytes and events of the old browser must not be taken for those of the next one.
  m_sBuffer.clear();
  m_events.clear();
}

bool CDevToolsBrowser::Send(const nlohmann::json& message, std::string& sErr) {
  std::string s = message.dump();
  // The NUL ends the message. It cannot occur inside, as JSON text escapes control characters.
  s.push_back('\0');
  size_t nDone = 0;
  while (nDone < s.size()) {
    // A pipe may take only part of a long message, so the rest is written from `nDone` on.
    const ssize_t n = write(m_fdToBrowser, s.data() + nDone, s.size() - nDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sErr = "writing to the browser: " + std::string(strerror(errno));
      return false;
    }
    nDone += static_cast<size_t>(n);
  }
  return true;
}

bool CDevToolsBrowser::NextMessage(nlohmann::json& message, const std::string& sAwaited,
                                   std::string& sErr) {
  // Fixed once per message, so that a message trickling in piece by piece does not extend the
  // wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(m_nWaitMs);
  for (;;) {
    // The buffer comes before the clock and the pipe: one read may have brought several messages,
    // and those are handed out without polling.
    const size_t nEnd = m_sBuffer.find('\0');
    if (nEnd != std::string::npos) {
      // With exceptions turned off, bad JSON gives a discarded value. The text is erased before
      // the check, so the next call starts at the following message.
      message = nlohmann::json::parse(m_sBuffer.substr(0, nEnd), nullptr, false);
      m_sBuffer.erase(0, nEnd + 1);
      if (message.is_discarded()) {
        sErr = "the browser sent a message that is not JSON";
        return false;
      }
      return true;
    }
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (nLeft <= 0) {
      sErr = "no answer from the browser in " + std::to_string(m_nWaitMs) + " ms for " + sAwaited;
      return false;
    }
    pollfd p = {m_fdFromBrowser, POLLIN, 0};
    const int nReady = poll(&p, 1, static_cast<int>(nLeft));
    if (nReady < 0 && errno == EINTR) continue;
    // A timeout goes round once more and ends at the deadline check, which sets the error text.
    if (nReady <= 0) continue;
    char ach[65536];
    const ssize_t n = read(m_fdFromBrowser, ach, sizeof(ach));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sErr = "the browser closed its pipe while " + sAwaited + " was awaited";
      return false;
    }
    m_sBuffer.append(ach, static_cast<size_t>(n));
  }
}

bool CDevToolsBrowser::Command(const std::string& sMethod, const nlohmann::json& params,
                               nlohmann::json& result, std::string& sErr, bool bBrowserLevel) {
  if (m_fdToBrowser < 0) {
    sErr = "the browser is not running";
    return false;
  }
  const int nId = m_nNextId++;
  nlohmann::json message = {{"id", nId}, {"method", sMethod}, {"params", params}};
  if (!bBrowserLevel && !m_sSession.empty()) message["sessionId"] = m_sSession;
  if (!Send(message, sErr)) return false;
  for (;;) {
    nlohmann::json reply;
    if (!NextMessage(reply, "the reply to " + sMethod, sErr)) return false;
    if (!reply.contains("id")) {
      m_events.push_back(std::move(reply));
      continue;
    }
    // A reply to an earlier command that gave up waiting: if command 7 timed out, its late reply
    // is skipped here while 8 is awaited.
    if (reply["id"] != nId) continue;
    if (reply.contains("error")) {
      sErr = sMethod + ": " + reply["error"].value("message", reply["error"].dump());
      return false;
    }
    result = reply.value("result", nlohmann::json::object());
    return true;
  }
}

bool CDevToolsBrowser::WaitForEvent(const std::string& sMethod, nlohmann::json& params,
                                    std::string& sErr) {
  for (auto it = m_events.begin(); it != m_events.end(); ++it) {
    if (it->value("method", "") == sMethod) {
      // An event without "params" gives null.
      params = (*it)["params"];
      m_events.erase(it);
      return true;
    }
  }
  for (;;) {
    nlohmann::json message;
    if (!NextMessage(message, "the event " + sMethod, sErr)) return false;
    if (message.value("method", "") == sMethod) {
      params = message["params"];
      return true;
    }
    // No command is waiting here, so a message with an id is a late reply and is dropped; other
    // events are kept in order of arrival.
    if (!message.contains("id")) m_events.push_back(std::move(message));
  }
}

bool CDevToolsBrowser::Navigate(const std::string& sUrl, std::string& sErr) {
  // Must come before the command: a load event kept from an earlier page would end the wait at
  // once. One that arrives ahead of the reply to Page.navigate is kept by `Command` and found
  // below.
  ClearEvents();
  nlohmann::json result, params;
  if (!Command("Page.navigate", {{"url", sUrl}}, result, sErr)) return false;
  if (result.contains("errorText")) {
    sErr = "Page.navigate " + sUrl + ": " + result["errorText"].get<std::string>();
    return false;
  }
  return WaitForEvent("Page.loadEventFired", params, sErr);
}

bool CDevToolsBrowser::Evaluate(const std::string& sExpression, nlohmann::json& value,
                                std::string& sErr) {
  nlohmann::json result;
  if (!Command("Runtime.evaluate",
               {{"expression", sExpression}, {"awaitPromise", true}, {"returnByValue", true}},
               result, sErr))
    return false;
  // A script that throws still gets a normal reply, so `Command` has returned true and the
  // exception has to be looked for here.
  if (result.contains("exceptionDetails")) {
    const auto& d = result["exceptionDetails"];
    sErr = "exception: " + (d.contains("exception") ? d["exception"].value("description", d.dump())
                                                    : d.value("text", d.dump()));
    return false;
  }
  // An expression that yields undefined has no "value" in the reply; the caller then gets null.
  value = result["result"].value("value", nlohmann::json());
  return true;
}

bool CDevToolsBrowser::GetCookies(nlohmann::json& cookies, std::string& sErr,
                                  const std::vector<std::string>& urls) {
  nlohmann::json params = nlohmann::json::object();
  // Left out when empty, so that the browser falls back to the page's own URLs.
  if (!urls.empty()) params["urls"] = urls;
  nlohmann::json result;
  if (!Command("Network.getCookies", params, result, sErr)) return false;
  cookies = result["cookies"];
  return true;
}

bool CDevToolsBrowser::Screenshot(const std::string& sPngPath, std::string& sErr) {
  nlohmann::json result;
  if (!Command("Page.captureScreenshot", {{"format", "png"}}, result, sErr)) return false;
  std::ofstream out(sPngPath, std::ios::binary);
  out << DecodeBase64(result.value("data", ""));
  // Also catches a file that could not be opened, since writing to a failed stream leaves it
  // failed.
  if (!out) {
    sErr = "cannot write " + sPngPath;
    return false;
  }
  return true;
}

}  // namespace zemo::test
