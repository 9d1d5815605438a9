/*
 * Builds URI text from raw bytes, copying those that may stay and writing the others as hex
 * escapes. A path beginning with a slash gets the scheme put before it, and any other path becomes
 * a relative reference. Both go through the same encoder, except for a colon in a relative path's
 * first segment, which is escaped directly because the path set would keep it.
 */
#include "report/percent_encoding.h"

#include <algorithm>

namespace velin::report {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool is_path_byte(unsigned char c) {
  if (is_unreserved(c)) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
    case '=': case ':': case '@': case '/':
      return true;
    default:
      return false;
  }
}

// The high four bits pick the first digit and the low four the second: 0xC3 gives "%C3".
void append_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

void append_percent_encoded(std::string& out, std::string_view text, KeptBytes kept) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = kept == KeptBytes::kUnreserved ? is_unreserved(c) : is_path_byte(c);
    if (keep) {
      out += ch;
    } else {
      append_escape(out, c);
    }
  }
}

std::string path_to_file_uri(std::string_view path) {
  std::string uri;
  uri.reserve(path.size() + 8);
  if (path.starts_with('/')) {
    uri += "file://";
    append_percent_encoded(uri, path, KeptBytes::kPath);
    return uri;
  }
  // A relative reference whose first segment held a ":" would read as a scheme ("a:b.py").
  size_t first_slash = std::min(path.find('/'), path.size());
  for (size_t at = 0; at < first_slash; ++at) {
    if (path[at] == ':') {
      append_escape(uri, ':');
    } else {
      append_percent_encoded(uri, path.substr(at, 1), KeptBytes::kPath);
    }
  }
  // Without a slash `first_slash` is the path's size, so this appends an empty rest.
  append_percent_encoded(uri, path.substr(first_slash), KeptBytes::kPath);
  return uri;
}

}  // namespace velin::report
