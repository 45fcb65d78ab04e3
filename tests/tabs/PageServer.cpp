// A one-page web site for the bridge tests, run as whichever user starts it:
//   tabs_page_server <port> <page>
// answers every path on 127.0.0.1:<port> (0: a free port) with the page and writes the port it
// listens on to standard output, then serves until it is killed.
//
// Its connections are reset when it is killed, not closed: a connection the server closes first
// lingers in the kernel as FIN-WAIT-2 for a minute, and while it belongs to another user the port
// cannot be bound again (the tests serve the same port as another user, then as this one).
#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string page = argv[2];
  httplib::Server server;
  server.set_socket_options([](int sock) {
    const int yes = 1;
    const linger reset{1, 0};  // inherited by every accepted connection
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  });
  server.Get(".*", [&page](const httplib::Request&, httplib::Response& response) {
    response.set_content(page, "text/html; charset=utf-8");
  });
  int port = std::atoi(argv[1]);
  if (port == 0)
    port = server.bind_to_any_port("127.0.0.1");
  else if (!server.bind_to_port("127.0.0.1", port))
    port = -1;
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
