/*
 * Decides by text comparison alone whether a Host or Origin value names this server; no name is
 * resolved. The constructor stores the names in one form, lower case with IPv6 addresses in
 * brackets, and IsOwnHost lowers the name it is given before looking it up. IsOwnOrigin strips the
 * scheme and leaves the rest to IsOwnHost.
 */
#include "serve_access.h"

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address_v6.hpp>

namespace velmar::cli {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool IsIpv6(std::string_view text) {
  boost::system::error_code error;
  boost::asio::ip::make_address_v6(std::string(text), error);
  return !error;
}

// A name as Host writes it: lower case, an IPv6 address in brackets.
std::string HostForm(std::string_view name) {
  // CheckName lets a colon through only in an IPv6 address, so "::1" becomes "[::1]"; one already
  // in brackets is not wrapped again.
  if (name.find(':') != std::string_view::npos && name.front() != '[') return "[" + Lower(name) + "]";
  return Lower(name);
}

}  // namespace

ServeAccess::ServeAccess(const std::vector<std::string>& names, int port) : port_(port) {
  names_ = {"localhost", "127.0.0.1", "[::1]"};
  for (const std::string& name : names) names_.push_back(HostForm(name));
}

std::string ServeAccess::CheckName(std::string_view name) {
  if (name.size() > 2 && name.front() == '[' && name.back() == ']' && IsIpv6(name.substr(1, name.size() - 2))) {
    return "";
  }
  if (name.find(':') != std::string_view::npos && IsIpv6(name)) return "";
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
  if (plain) return "";
  return std::string(name) + " is not a host name or address (give it without a port)";
}

bool ServeAccess::IsOwnHost(std::string_view host) const {
  // The port follows the last ':' after the name (after the ']' of an IPv6 address).
  const std::size_t name_end = host.empty() || host.front() != '[' ? host.find(':') : host.find(']') + 1;
  // A missing ']' gives npos, which wraps to 0 when 1 is added; a host starting with ':' gives 0
  // too.
  if (name_end == 0) return false;  // '[' without ']'
  const std::string_view name = host.substr(0, name_end);
  std::string_view port = name_end < host.size() ? host.substr(name_end) : std::string_view();
  if (port.empty()) {
    if (port_ != 80) return false;
  } else {
    if (port.front() != ':') return false;
    port.remove_prefix(1);
    // At most five digits, so std::stoi can neither throw nor overflow; "08080" still matches port
    // 8080.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
        std::stoi(std::string(port)) != port_) {
      return false;
    }
  }
  return std::find(names_.begin(), names_.end(), Lower(name)) != names_.end();
}

bool ServeAccess::IsOwnOrigin(std::string_view origin) const {
  constexpr std::string_view kScheme = "http://";
  // The scheme alone is refused; a trailing slash fails later, as "8080/" is not all digits.
  if (origin.size() <= kScheme.size() || Lower(origin.substr(0, kScheme.size())) != kScheme) return false;
  return IsOwnHost(origin.substr(kScheme.size()));
}

}  // namespace velmar::cli
