#pragma once
// A Unix stream socket taking one command a line from any number of
// clients; each line gets the handler's reply line.
#include <functional>
#include <string>
#include <vector>

#include <poll.h>

namespace vcard {

class ControlServer {
 public:
  using Handler = std::function<std::string(const std::string& line)>;

  ControlServer() = default;
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Listens on `path` (a stale socket there is replaced); the reason in
  // `error` when it cannot.
  bool Listen(const std::string& path, std::string& error);

  // The descriptors to poll, and what to do with the poll's results for
  // them (in the same order).
  void AddPollFds(std::vector<pollfd>& fds) const;
  void OnPoll(const pollfd* fds, std::size_t n, const Handler& handler);

 private:
  struct Client {
    int fd;
    std::string in;
  };
  void Accept();
  // False when the client is to be dropped.
  bool Serve(Client& client, const Handler& handler);

  int listen_ = -1;
  std::string path_;
  std::vector<Client> clients_;
};

}  // namespace vcard
