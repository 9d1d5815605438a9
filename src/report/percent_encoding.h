// Percent-encoding of bytes for URIs, and the file URI of a path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velin::report {

/// Which bytes stay as they are; every other byte becomes "%" and two upper-case hex digits.
enum class KeptBytes : uint8_t {
  kUnreserved,  // A-Z a-z 0-9 - . _ ~
  kPath,        // the unreserved ones and ! $ & ' ( ) * + , ; = : @ /
};

/// Appends `text` percent-encoded, each byte of a multi-byte character on its own.
void append_percent_encoded(std::string& out, std::string_view text, KeptBytes kept);

/// The URI of the file named `path`, a valid URI reference either way:
///   /home/a b/x.py  ->  file:///home/a%20b/x.py
///   src/x.py        ->  src/x.py         (relative: the encoded path alone)
///   <stdin>         ->  %3Cstdin%3E
/// In a relative path, a ":" before the first "/" is encoded too, so that the name is not read as
/// a URI scheme.
std::string path_to_file_uri(std::string_view path);

}  // namespace velin::report
