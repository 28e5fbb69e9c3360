// The collector's check of a machine's message, on any bytes: it answers (record, status or a
// reason to refuse) and never crashes, hangs or throws. The first byte picks the topic's leaf,
// the rest is the payload; a NUL byte in the rest ends a topic of the input's own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "floor/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string topic;
  if (const auto nul = rest.find('\0'); data[0] == 'T' && nul != std::string_view::npos) {
    topic = std::string(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  } else {
    topic = data[0] % 2 ? "fruitring/m01/status" : "fruitring/m01/records";
  }
  const auto m = fr::floor::parse_message(topic, rest, 1767225601000);
  if (m.kind == fr::floor::Message::Kind::poison && m.reason.empty()) __builtin_trap();
  if (m.kind == fr::floor::Message::Kind::record &&
      (m.record.seq < 1 || m.record.seq > fr::floor::kMaxSeq))
    __builtin_trap();
  return 0;
}
