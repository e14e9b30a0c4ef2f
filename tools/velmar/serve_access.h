// Which Host and Origin header values name `velmar serve`. Any page the browser shows can
// send requests to the server; one whose own name resolves to this machine (DNS rebinding)
// could even read the answers, but it still sends its own name as Host. So a request is
// served only when its Host is one of the server's names with the server's port:
// localhost, 127.0.0.1, [::1], the address it listens on, and the names added with
// --allow-host. A request that carries an Origin must come from a page of one of those
// hosts (over http, on that port).
// Immutable once built: safe for concurrent use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::cli {

class ServeAccess {
 public:
  // `names`: the names and addresses the server answers for beside the loopback ones.
  // REQUIRES: CheckName(name) is empty for each.
  ServeAccess(const std::vector<std::string>& names, int port);

  // A Host header value: "name:port", "[v6]:port", or a bare name when the port is 80.
  // Names compare in any case.
  bool IsOwnHost(std::string_view host) const;
  // An Origin header value: "http://" and an own host. "null" (a sandboxed or local
  // document) is not one.
  bool IsOwnOrigin(std::string_view origin) const;

  // Empty when `name` is a host name or an IP address, without a port; the reason otherwise.
  static std::string CheckName(std::string_view name);

 private:
  std::vector<std::string> names_;  // lower case; IPv6 addresses in brackets
  int port_;
};

}  // namespace velmar::cli
