// varnok-vcard --control SOCKET [--port 35963]
// A virtual MIFARE Classic card for the virtual PC/SC reader driver: it puts
// its card on the reader by connecting to the driver at 127.0.0.1:PORT, and
// takes commands (see commands.h) on the Unix socket SOCKET.
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "control_server.h"
#include "varnok_version.h"
#include "virtual_card.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: varnok-vcard --control SOCKET [--port 35963]\n");
  return 2;
}

volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  std::string control;
  int port = 35963;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--version") {
      std::printf("varnok-vcard %s\n", VARNOK_VERSION);
      return 0;
    }
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--control") {
      control = v;
    } else if (a == "--port") {
      char* end = nullptr;
      const long p = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || p < 1 || p > 65535) return Usage();
      port = static_cast<int>(p);
    } else {
      return Usage();
    }
  }
  if (control.empty()) return Usage();

  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa{};
  sa.sa_handler = OnStop;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  vcard::ControlServer server;
  std::string error;
  if (!server.Listen(control, error)) {
    std::fprintf(stderr, "varnok-vcard: %s\n", error.c_str());
    return 1;
  }
  vcard::VirtualCard card(port);
  bool quit = false;
  const auto handler = [&](const std::string& line) { return vcard::RunCommand(card, line, quit); };

  std::vector<pollfd> fds;
  while (!quit && !g_stop) {
    fds.clear();
    const int cardFd = card.Fd();
    if (cardFd >= 0) fds.push_back({cardFd, POLLIN, 0});
    const std::size_t controlAt = fds.size();
    server.AddPollFds(fds);
    const int n = ::poll(fds.data(), fds.size(), card.MsUntilDue());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "varnok-vcard: poll: %s\n", std::strerror(errno));
      return 1;
    }
    card.OnTimer();
    if (cardFd >= 0 && card.Fd() == cardFd && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) card.OnReadable();
    server.OnPoll(fds.data() + controlAt, fds.size() - controlAt, handler);
  }
  return 0;
}
