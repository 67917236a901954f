#pragma once
// WebSocket framing as the server side speaks it: client frames arrive
// masked, server frames leave unmasked and unfragmented, so a server frame's
// header depends on its length alone.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "net/outqueue.hpp"

namespace ts::net::ws {

enum Opcode : unsigned char { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

inline constexpr std::size_t kMaxHeader = 10;

// Writes the header of a final, unmasked frame; returns its length (2, 4 or 10).
std::size_t put_header(unsigned char* out, Opcode op, std::uint64_t length);
// A whole control frame (payload up to 125 bytes).
std::string control_frame(Opcode op, std::string_view payload = {});
// A close frame with `code`, or without a body for code 0.
std::string close_frame(std::uint16_t code);

struct FrameHead {
  bool fin = false;
  unsigned char rsv = 0;  // the three reserved bits, nonzero without an extension
  unsigned char opcode = 0;
  bool masked = false;
  std::uint64_t length = 0;
  std::array<unsigned char, 4> key{};
  std::size_t size = 0;  // bytes of the header itself
};
enum class Head { more, ok, bad };
// Reads a frame header from the start of `p`; `bad` for a length that is not
// in its shortest form or has the top bit set.
Head parse_head(const unsigned char* p, std::size_t n, FrameHead& h);
void unmask(char* p, std::size_t n, const std::array<unsigned char, 4>& key);

bool valid_utf8(std::string_view s);
// Codes a peer may send in a close frame.
bool valid_close_code(std::uint16_t code);

// The frames of one gathered write: control frames first, then text frames
// taken from a send queue, each behind its header, as one buffer sequence.
class FrameBatch {
 public:
  void add_control(std::string frame) { controls_.push_back(std::move(frame)); }
  // Moves up to `max` frames from the queue, oldest first.
  std::size_t take(OutQueue& q, std::size_t max);
  // Valid until the next change to the batch.
  const std::vector<boost::asio::const_buffer>& buffers();
  bool empty() const { return controls_.empty() && frames_.empty(); }
  std::size_t frames() const { return frames_.size(); }
  void clear();

 private:
  struct HeadBytes {
    std::array<unsigned char, kMaxHeader> bytes;
    std::size_t size;
  };
  std::vector<std::string> controls_;
  std::vector<OutQueue::Frame> frames_;
  std::vector<HeadBytes> heads_;
  std::vector<boost::asio::const_buffer> buffers_;
};

}  // namespace ts::net::ws
