// One command's answer: its value or its error as the JSON text a transport sends, and the memory a
// long one leaves behind.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "frame/json_writer.h"

namespace vz::cmd {

// The JSON text of one answer's value, written once and handed to the transport as it is. A few bytes
// stay free in front of it, so the window can wrap the value in its envelope where it lies. Dropping
// a text of over kTrimAbove bytes hands freed memory back to the system soon after: a long list
// leaves hundreds of megabytes on the heap that the allocator would otherwise keep.
class AnswerText {
 public:
  static constexpr std::size_t kHeadroom = 20;  // {"ok":false,"error":
  static constexpr std::size_t kTrimAbove = 1u << 20;

  AnswerText() : bytes_(kHeadroom, ' ') {}
  explicit AnswerText(std::string_view json) : AnswerText() { bytes_.append(json); }
  AnswerText(AnswerText&& o) noexcept : bytes_(std::move(o.bytes_)), begin_(o.begin_) { o.reset(); }
  AnswerText& operator=(AnswerText&& o) noexcept;
  AnswerText(const AnswerText&) = delete;
  AnswerText& operator=(const AnswerText&) = delete;
  ~AnswerText();

  // The value's JSON text (the envelope once envelope() was called).
  std::string_view json() const { return std::string_view{bytes_}.substr(begin_); }
  // A writer that appends to the value's text.
  JsonWriter writer() { return JsonWriter{bytes_}; }
  // Wraps the value in place as {"ok":true,"value":…} or {"ok":false,"error":…}, once. The view
  // ends before a NUL, for C interfaces.
  std::string_view envelope(bool ok);

 private:
  void reset() {  // moved from: empty, and nothing to give back
    bytes_.clear();
    begin_ = 0;
  }
  std::string bytes_;
  std::size_t begin_ = kHeadroom;
};

// Hands freed heap memory back to the system once an answer of `size` bytes is gone and no other long
// answer followed within half a second.
void give_back_memory(std::size_t size);

// One answer: ok with a value, or an error whose value is a JSON string, kept as the text a transport
// sends.
struct Answer {
  bool ok = false;
  AnswerText text;

  // An answer whose value is written by write(JsonWriter&).
  template <class Fn>
  static Answer written(bool ok, Fn&& write) {
    Answer a{ok, {}};
    auto w = a.text.writer();
    write(w);
    return a;
  }
  static Answer of(bool ok, const Json& value);
  // The value read back from its text (before envelope()), for tests and tools; transports send the
  // text. Text that is not JSON throws.
  Json value() const;
};

inline constexpr std::string_view kInternalFailure = "internal error: the command failed unexpectedly";

}  // namespace vz::cmd
