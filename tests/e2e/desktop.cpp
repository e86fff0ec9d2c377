#include "e2e/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/codepage.h"

#ifndef VARNOK_EXE
#error "VARNOK_EXE names the program under test"
#endif

namespace varnok::e2e {

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// ------------------------------------------------------------------ Child

bool Child::Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logFile) {
  Stop();
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY);
    int out = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
  reaped_ = false;
  return true;
}

bool Child::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    lastStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return r == 0;
}

bool Child::WaitExit(int ms, int* status) {
  const bool ended = test::PollUntil([this] { return !Running(); }, ms);
  if (ended && status) *status = lastStatus_;
  return ended;
}

void Child::Stop() {
  if (pid_ > 0 && !reaped_) {
    kill(-pid_, SIGTERM);
    if (!WaitExit(3000)) {
      kill(-pid_, SIGKILL);
      WaitExit(3000);
    }
  }
  pid_ = -1;
  reaped_ = false;
}

// ------------------------------------------------------------------ Desktop

Desktop::Desktop() = default;
Desktop::~Desktop() {
  helpers_.clear();
  varnok_.Stop();
  target_.Stop();
  if (readerWatch_ >= 0) close(readerWatch_);
}

bool Desktop::Start(int width, int height) {
  width_ = width;
  height_ = height;
  fs::create_directories(root_ / "system" / "readers" / "0");
  fs::create_directories(root_ / "work");
  fs::create_directories(root_ / "runtime");
  fs::create_directories(root_ / "config");
  fs::create_directories(root_ / "cache");
  chmod((root_ / "runtime").c_str(), 0700);
  if (!xvfb_.Start(width, height)) {
    error_ = xvfb_.error();
    return false;
  }
  xvfb_.Export();
  setenv("VARNOK_SYSTEM_DIR", SystemDir().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  unsetenv("VARNOK_READER_DIR");
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("WAYLAND_DISPLAY");
  return true;
}

void Desktop::WriteIni(const std::vector<IniSection>& sections) {
  std::string text;
  for (const auto& [name, keys] : sections) {
    text += "[" + name + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
  }
  std::string bytes;
  if (!platform::ToCodePage(text, bytes)) bytes = text;
  test::WriteFile(IniPath(), bytes);
}

std::pair<bool, std::string> Desktop::IniValue(const std::string& section, const std::string& key) const {
  std::string text;
  if (!platform::FromCodePage(test::ReadFile(IniPath()), text)) return {false, {}};
  std::string current;
  for (const std::string& raw : Lines(text)) {
    std::string line = raw;
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq);
    while (!k.empty() && k.back() == ' ') k.pop_back();
    if (strcasecmp(current.c_str(), section.c_str()) == 0 && strcasecmp(k.c_str(), key.c_str()) == 0) {
      std::string v = line.substr(eq + 1);
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return {true, v};
    }
  }
  return {false, {}};
}

int Desktop::Shell(const std::string& command, std::string* out) const {
  return test::RunWithDisplay(display(), command, out);
}

std::vector<std::string> Desktop::Windows(pid_t pid, bool visibleOnly) const {
  std::string out;
  Shell(std::string("xdotool search ") + (visibleOnly ? "--onlyvisible " : "") + "--pid " + std::to_string(pid) +
            " 2>/dev/null",
        &out);
  return Lines(out);
}

std::string Desktop::FirstWindow(pid_t pid, int ms) const {
  std::string found;
  test::PollUntil(
      [&] {
        const auto w = Windows(pid);
        if (w.empty()) return false;
        found = w.front();
        return true;
      },
      ms);
  return found;
}

bool Desktop::IsViewable(const std::string& window) const {
  std::string out;
  if (Shell("xwininfo -id " + window + " 2>/dev/null", &out) != 0) return false;
  return out.find("Map State: IsViewable") != std::string::npos;
}

bool Desktop::Geometry(const std::string& window, int& x, int& y, int& w, int& h) const {
  std::string out;
  if (Shell("xwininfo -id " + window + " 2>/dev/null", &out) != 0) return false;
  auto field = [&](const std::string& label, int& value) {
    const auto at = out.find(label);
    if (at == std::string::npos) return false;
    value = std::atoi(out.c_str() + at + label.size());
    return true;
  };
  return field("Absolute upper-left X:", x) && field("Absolute upper-left Y:", y) && field("Width:", w) &&
         field("Height:", h);
}

bool Desktop::Focus(const std::string& window) const {
  Shell("xdotool windowfocus " + window + " 2>/dev/null");
  return test::PollUntil([&] { return FocusedWindow() == window; }, 5000);
}

std::string Desktop::FocusedWindow() const {
  std::string out;
  Shell("xdotool getwindowfocus 2>/dev/null", &out);
  const auto lines = Lines(out);
  return lines.empty() ? std::string() : lines.front();
}

bool Desktop::StartTarget() {
  if (!target_.Start({TYPING_TARGET, "--out", TypedPath(), "--title", "Counter program"}, root_.str(),
                     LogPath("target")))
    return false;
  // The list is taken once: a second search may come back empty on a busy
  // X server.
  std::vector<std::string> found;
  if (!test::PollUntil([&] { return !(found = Windows(target_.pid())).empty(); }, 20000)) return false;
  targetWindow_ = found.front();
  return FocusTarget();
}

bool Desktop::FocusTarget() const { return Focus(targetWindow_); }

std::string Desktop::Typed() const { return test::ReadFile(TypedPath()); }

bool Desktop::StartVarnok() {
  if (!varnok_.Start({VARNOK_EXE}, WorkDir(), LogPath("varnok"))) return false;
  // The floating window is the program's first visible window.
  std::vector<std::string> found;
  if (!test::PollUntil([&] { return !(found = Windows(varnok_.pid())).empty(); }, 20000)) return false;
  mainWindow_ = found.front();
  return true;
}

std::vector<std::string> Desktop::OtherWindows() {
  std::vector<std::string> out;
  for (const std::string& w : Windows(varnok_.pid()))
    if (w != mainWindow_) out.push_back(w);
  return out;
}

bool Desktop::InfoWindowShown() {
  // Known by its size (kInfoWidth x kInfoHeight in display/info_dlg.h): the
  // tip window is as wide but a line high.
  for (const std::string& w : OtherWindows()) {
    int x, y, wd, ht;
    if (Geometry(w, x, y, wd, ht) && wd == 254 && ht == 138) return true;
  }
  return false;
}

bool Desktop::CardSeenGone() {
  return test::PollUntil([&] { return !InfoWindowShown(); }, 15000, 200);
}

bool Desktop::StartHelper(const std::vector<std::string>& argv, const std::string& name) {
  auto child = std::make_unique<Child>();
  if (!child->Start(argv, root_.str(), LogPath(name))) return false;
  helpers_.push_back(std::move(child));
  return true;
}

bool Desktop::StartWindowManager() {
  if (!StartHelper({"openbox"}, "openbox")) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    Child probe;
    if (!probe.Start({"xmessage", "-name", "varnok-wm-probe", "probe"}, root_.str(), LogPath("wm-probe")))
      return false;
    std::string window;
    const bool framed = test::PollUntil(
        [&] {
          std::string out;
          // xmessage sets no process id on its window: found by its name.
          if (window.empty() && Shell("xdotool search --classname varnok-wm-probe 2>/dev/null", &out) == 0) {
            const auto lines = Lines(out);
            if (!lines.empty()) window = lines.front();
          }
          out.clear();
          return !window.empty() &&
                 Shell("xprop -id " + window + " _NET_FRAME_EXTENTS 2>/dev/null", &out) == 0 &&
                 out.find('=') != std::string::npos;
        },
        1000);
    probe.Stop();
    if (framed) return true;
  }
  return false;
}

bool Desktop::PutCard(const std::string& sample, const std::string& extra) const {
  return Shell(std::string(CARD_TOOL) + " put --reader 0 --from " + Quote(std::string(CARD_SAMPLES) + "/" + sample) +
               " " + extra + " >/dev/null 2>&1") == 0;
}

bool Desktop::RemoveCard() const { return Shell(std::string(CARD_TOOL) + " remove --reader 0 >/dev/null 2>&1") == 0; }

bool Desktop::WatchReaderOpens() {
  if (readerWatch_ >= 0) return true;
  readerWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return readerWatch_ >= 0 && inotify_add_watch(readerWatch_, ReaderDir().c_str(), IN_OPEN) >= 0;
}

int Desktop::ReaderOpens() {
  if (readerWatch_ < 0) return -1;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(readerWatch_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // The folder itself (no name), opened as a folder.
      if ((e->mask & IN_ISDIR) && e->len == 0) ++readerOpens_;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return readerOpens_;
}

int Desktop::ReaderBeeps() const { return static_cast<int>(Lines(test::ReadFile(ReaderDir() + "/beeps")).size()); }

QImage Desktop::Screenshot() const {
  const std::string file = (root_ / "screen.png").string();
  if (Shell("import -window root " + Quote(file) + " 2>/dev/null") != 0) return {};
  return QImage(QString::fromStdString(file));
}

bool Desktop::OpenMenuAt(const std::string& window, int x, int y) {
  const auto before = Windows(varnok_.pid());
  Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 3");
  return test::PollUntil([&] { return Windows(varnok_.pid()).size() > before.size(); }, 5000);
}

bool Desktop::OpenMenuFromWindow() { return OpenMenuAt(mainWindow_, 24, 24); }

void Desktop::MenuKeys(const std::string& keys) const { Shell("xdotool key --delay 80 " + keys); }

}  // namespace varnok::e2e
