// varnok-websvc --sqlite FILE [--host H] [--port N] [--fault MODE] [--delay-ms N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "service.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: varnok-websvc --sqlite FILE [--host 127.0.0.1] [--port 0] "
               "[--fault none|slow|wrong|silent|error|huge] [--delay-ms 2000]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // SIGINT and SIGTERM are taken by a thread of their own, so the handlers'
  // threads never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  QCoreApplication app(argc, argv);  // for the SQL driver plugins
  std::string file, host = "127.0.0.1";
  int port = 0, delayMs = 2000;
  varnok::websvc::Fault fault = varnok::websvc::Fault::None;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--sqlite") file = v;
    else if (a == "--host") host = v;
    else if (a == "--port") port = std::atoi(v.c_str());
    else if (a == "--delay-ms") delayMs = std::atoi(v.c_str());
    else if (a == "--fault") {
      if (!varnok::websvc::ParseFault(v, fault)) return Usage();
    } else {
      return Usage();
    }
  }
  if (file.empty() || port < 0 || port > 65535 || delayMs < 0) return Usage();

  varnok::websvc::Service service(file, fault, delayMs);
  const int bound = service.Bind(host, port);
  if (bound < 0) {
    std::fprintf(stderr, "varnok-websvc: cannot listen on %s:%d\n", host.c_str(), port);
    return 1;
  }
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    service.Stop();
  });
  std::printf("listening on http://%s:%d\n", host.c_str(), bound);
  std::fflush(stdout);
  service.Run();
  // Run also ends when the server fails; then wake the signal thread.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return 0;
}
