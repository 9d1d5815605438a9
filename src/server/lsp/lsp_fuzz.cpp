// libFuzzer target for the language server's framing reader and message decoder: any bytes on
// standard input must end in bodies, a clean end or an error, never a crash; every body must
// decode to a message or to the answer it is owed, and both must encode.
//
// Build with clang: cmake -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
//   -DVELIN_FUZZ=ON -DVELIN_SANITIZE=ON && cmake --build build/fuzz --target server_lsp_fuzz
// With another compiler the target is a plain driver that runs the files named on its command line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "server/lsp/lsp_framing.h"
#include "server/lsp/lsp_message.h"

namespace {

// Hands the input out in reads of a varying size, so frames split at every kind of boundary.
class SlicedSource final : public velin::server::lsp::ByteSource {
 public:
  explicit SlicedSource(std::string_view data) : data_(data) {}

  velin::Result<size_t> read(char* buffer, size_t size) override {
    if (data_.empty()) return size_t{0};
    const size_t slice = 1 + (static_cast<unsigned char>(data_.front()) * 7 + reads_++) % 97;
    const size_t take = std::min({size, slice, data_.size()});
    std::memcpy(buffer, data_.data(), take);
    data_.remove_prefix(take);
    return take;
  }

 private:
  std::string_view data_;
  size_t reads_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velin::server::lsp;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  SlicedSource source(input);
  FrameReader reader(source);
  while (true) {
    velin::Result<std::optional<std::string>> body = reader.next();
    if (!body.ok() || !*body) break;
    if ((*body)->size() > size) std::abort();  // a body is made of input bytes only
    std::variant<Message, MalformedMessage> decoded = decode_message(**body);
    if (const auto* message = std::get_if<Message>(&decoded)) {
      if (encode_message(*message).empty() || render_message(*message).size() > kRenderLimit + 3) std::abort();
    } else {
      const MalformedMessage& malformed = std::get<MalformedMessage>(decoded);
      if (!malformed.answer.error || encode_message(malformed.answer).empty()) std::abort();
    }
  }
  // The message decoder alone, on the whole input.
  std::variant<Message, MalformedMessage> whole = decode_message(input);
  if (const auto* message = std::get_if<Message>(&whole)) (void)encode_message(*message);
  // Where the fast reader takes the input, the general reader gives an equal value.
  if (std::optional<Json> plain = read_plain_json(input)) {
    if (*plain != Json::parse(input, nullptr, false)) std::abort();
  }
  return 0;
}
