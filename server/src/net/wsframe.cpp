/*
 * Builds outgoing WebSocket frames, parses and checks incoming ones, and gathers queued messages
 * into a single write. One header writer serves both the control frames and the text frames of a
 * batch. The batch owns or holds the frames and their headers, while its buffer list only points
 * at them, so it must stay unchanged until the write ends.
 */
#include "net/wsframe.hpp"

namespace ts::net::ws {

// Picks the shortest length form, which parse_head also insists on. A length of 300 gives 126,
// 0x01, 0x2c after the first byte; `out` needs room for kMaxHeader bytes.
std::size_t put_header(unsigned char* out, Opcode op, std::uint64_t length) {
  out[0] = static_cast<unsigned char>(0x80 | op);
  if (length < 126) {
    out[1] = static_cast<unsigned char>(length);
    return 2;
  }
  if (length <= 0xffff) {
    out[1] = 126;
    out[2] = static_cast<unsigned char>(length >> 8);
    out[3] = static_cast<unsigned char>(length);
    return 4;
  }
  out[1] = 127;
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<unsigned char>(length >> (56 - 8 * i));
  return 10;
}

std::string control_frame(Opcode op, std::string_view payload) {
  unsigned char head[kMaxHeader];
  std::size_t n = put_header(head, op, payload.size());
  std::string f(reinterpret_cast<const char*>(head), n);
  f.append(payload);
  return f;
}

std::string close_frame(std::uint16_t code) {
  if (code == 0) return control_frame(kClose);
  // High byte first: 1000 (0x03e8) goes out as 03 e8.
  const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  return control_frame(kClose, std::string_view(body, 2));
}

// On `more`, `h` may be partly filled; call again from the frame's first byte once more has
// arrived. Opcode, reserved bits and masking are reported, not judged.
Head parse_head(const unsigned char* p, std::size_t n, FrameHead& h) {
  if (n < 2) return Head::more;
  h.fin = (p[0] & 0x80) != 0;
  h.rsv = static_cast<unsigned char>(p[0] & 0x70);
  h.opcode = static_cast<unsigned char>(p[0] & 0x0f);
  h.masked = (p[1] & 0x80) != 0;
  const unsigned len7 = p[1] & 0x7f;
  const std::size_t ext = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
  h.size = 2 + ext + (h.masked ? 4 : 0);
  if (n < h.size) return Head::more;
  if (ext == 0) {
    h.length = len7;
  } else {
    h.length = 0;
    for (std::size_t i = 0; i < ext; ++i) h.length = (h.length << 8) | p[2 + i];
    if (ext == 2 && h.length < 126) return Head::bad;
    if (ext == 8 && (h.length <= 0xffff || (h.length >> 63) != 0)) return Head::bad;
  }
  if (h.masked)
    for (std::size_t i = 0; i < 4; ++i) h.key[i] = p[2 + ext + i];
  return Head::ok;
}

// The key index starts at 0 on each call, so a payload unmasked in pieces must be split at
// multiples of 4.
void unmask(char* p, std::size_t n, const std::array<unsigned char, 4>& key) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(p[i] ^ key[i & 3]);
}

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    if (c >= 0xc2 && c <= 0xdf) n = 1, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) n = 2, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) n = 3, cp = c & 0x07;
    else return false;
    // n counts only the continuation bytes, so equality already means a truncated sequence.
    if (static_cast<std::size_t>(end - p) <= n) return false;
    for (std::size_t i = 1; i <= n; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    p += n + 1;
  }
  return true;
}

bool valid_close_code(std::uint16_t code) {
  if (code >= 1000 && code <= 1003) return true;
  // 1004 to 1006 fall in the gap: 1005 and 1006 are never sent in a frame.
  if (code >= 1007 && code <= 1013) return true;
  return code >= 3000 && code <= 4999;
}

std::size_t FrameBatch::take(OutQueue& q, std::size_t max) {
  const std::size_t before = frames_.size();
  q.pop_into(frames_, max);
  // Only the newly taken frames get headers, keeping heads_[i] paired with frames_[i] across
  // repeated calls.
  for (std::size_t i = before; i < frames_.size(); ++i) {
    HeadBytes h;
    h.size = put_header(h.bytes.data(), kText, frames_[i]->size());
    heads_.push_back(h);
  }
  return frames_.size() - before;
}

const std::vector<boost::asio::const_buffer>& FrameBatch::buffers() {
  // Rebuilt each time, since growth of heads_ moves the bytes older buffers pointed to.
  buffers_.clear();
  for (const auto& c : controls_) buffers_.emplace_back(c.data(), c.size());
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    buffers_.emplace_back(heads_[i].bytes.data(), heads_[i].size);
    buffers_.emplace_back(frames_[i]->data(), frames_[i]->size());
  }
  return buffers_;
}

void FrameBatch::clear() {
  controls_.clear();
  frames_.clear();
  heads_.clear();
  buffers_.clear();
}

}  // namespace ts::net::ws
