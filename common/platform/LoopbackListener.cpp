#include "platform/LoopbackListener.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <strings.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace mvgb::os {

namespace {

// Every address in IPv6 form; an IPv4 address as ::ffff:a.b.c.d.
using Address = std::array<uint8_t, 16>;

constexpr Address kAny6{};
constexpr Address kAny4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};
constexpr const char* kListenState = "0A";

bool IsMapped4(const Address& a) {
  static constexpr uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(a.data(), prefix, sizeof prefix) == 0;
}

bool ParseAddress(std::string host, Address& out) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    out = kAny4;
    std::memcpy(out.data() + 12, &v4, 4);
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return true;
  }
  return false;
}

bool IsLoopback(const Address& a) {
  static constexpr Address loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return a == loopback6 || (IsMapped4(a) && a[12] == 127);
}

// True when `a` is an address of one of this machine's interfaces: any local user may listen there
// as well as on a loopback address.
bool IsOwnInterfaceAddress(const Address& a) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    Address own{};
    if (entry->ifa_addr->sa_family == AF_INET) {
      own = kAny4;
      std::memcpy(own.data() + 12, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      std::memcpy(own.data(), &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    found = own == a;
  }
  freeifaddrs(list);
  return found;
}

// The addresses a connection to `host` may go to. The browser answers "localhost" and every name
// under it with both loopback addresses itself, a name may end in the root's dot, and a connection
// to the unspecified address goes to the loopback address.
std::vector<Address> Targets(std::string host) {
  if (host.size() > 1 && host.back() == '.') host.pop_back();
  Address v4{}, v6{};
  ParseAddress("127.0.0.1", v4);
  ParseAddress("::1", v6);
  constexpr std::string_view kLocalhost = "localhost";
  const bool underLocalhost = host.size() > kLocalhost.size() && host[host.size() - kLocalhost.size() - 1] == '.' &&
                              strcasecmp(host.c_str() + host.size() - kLocalhost.size(), "localhost") == 0;
  if (strcasecmp(host.c_str(), "localhost") == 0 || underLocalhost) return {v4, v6};
  Address a{};
  if (!ParseAddress(host, a)) return {};
  if (a == kAny4) return {v4};
  if (a == kAny6) return {v6};
  if (!IsLoopback(a) && !IsOwnInterfaceAddress(a)) return {};
  return {a};
}

// The kernel prints each 32-bit word of the address as the hex of its value in memory order.
bool ParseTableAddress(const std::string& hex, bool v6, Address& out) {
  const size_t words = v6 ? 4 : 1;
  if (hex.size() != words * 8) return false;
  uint8_t bytes[16];
  for (size_t i = 0; i < words; ++i) {
    char* end = nullptr;
    const std::string word = hex.substr(i * 8, 8);
    const uint32_t value = static_cast<uint32_t>(std::strtoul(word.c_str(), &end, 16));
    if (end != word.c_str() + 8) return false;
    std::memcpy(bytes + i * 4, &value, 4);
  }
  if (v6) {
    std::memcpy(out.data(), bytes, 16);
  } else {
    out = kAny4;
    std::memcpy(out.data() + 12, bytes, 4);
  }
  return true;
}

struct Listener {
  Address address{};
  uid_t uid = 0;
};

// The listening sockets on `port` in one table; false when it cannot be read.
bool ReadListeners(const char* table, bool v6, uint16_t port, std::vector<Listener>& out) {
  std::ifstream in(table);
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    unsigned long uid = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (state != kListenState) continue;
    const size_t colon = local.find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    const unsigned long localPort = std::strtoul(local.c_str() + colon + 1, &end, 16);
    if (*end != '\0' || localPort != port) continue;
    Listener listener;
    if (!ParseTableAddress(local.substr(0, colon), v6, listener.address)) continue;
    listener.uid = static_cast<uid_t>(uid);
    out.push_back(listener);
  }
  return true;
}

// Whether a connection to `target` could arrive at `listener`'s socket. A socket on the IPv6
// wildcard may or may not take IPv4 connections (IPV6_V6ONLY is not in the table): it counts.
bool CouldReceive(const Address& listener, const Address& target) {
  return listener == target || listener == kAny6 || (listener == kAny4 && IsMapped4(target));
}

}  // namespace

bool IsLoopbackHost(const std::string& host) { return !Targets(host).empty(); }

bool LoopbackListenerIsOwn(const std::string& host, uint16_t port) {
  const std::vector<Address> targets = Targets(host);
  if (targets.empty() || port == 0) return false;
  std::vector<Listener> listeners;
  // A machine without IPv6 has no tcp6 table; without the IPv4 one nothing can be told.
  if (!ReadListeners("/proc/net/tcp", false, port, listeners)) return false;
  ReadListeners("/proc/net/tcp6", true, port, listeners);
  bool found = false;
  for (const Listener& listener : listeners) {
    bool candidate = false;
    for (const Address& target : targets) candidate = candidate || CouldReceive(listener.address, target);
    if (!candidate) continue;
    if (listener.uid != geteuid()) return false;
    found = true;
  }
  return found;
}

}  // namespace mvgb::os
