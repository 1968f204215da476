// Reading one HTTP/1.1 request from a connection of the local server: the
// request line, the header lines it keeps, and the body (with or without
// chunked transfer coding), within limits of size and time, so that a slow or
// foreign client can neither stall the one-at-a-time server nor fill memory.
//
// Also the small pieces the router reads a request with: query parameters,
// the language a request asks for, the access token and the media type.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gw/core/error.h"
#include "gw/i18n/catalog.h"

namespace gw::serve {

/// The largest body taken, after chunked decoding: 32 MiB, this length included.
inline constexpr uint64_t kMaxBodyBytes = uint64_t{32} << 20;

struct HttpLimits {
  size_t max_line = 8192;      // bytes of the request line or of one header line, its line end left out
  size_t max_headers = 100;    // header lines in the head (and trailer lines after a chunked body)
  uint64_t max_body = kMaxBodyBytes;
  std::chrono::milliseconds head_time{10'000};   // from the first read to the end of the head
  std::chrono::milliseconds body_time{30'000};   // from the end of the head to the end of the body
  std::chrono::milliseconds write_time{30'000};  // for the whole reply
  // After a reply that left request bytes unread (413, 431, a broken body):
  // at most this much is read and dropped, for at most this long, so the
  // client reads the reply before the connection is closed under it.
  size_t drain_bytes = size_t{64} << 20;
  std::chrono::milliseconds drain_time{2'000};
};

/// Where request bytes come from. A read past the deadline fails.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Up to `size` bytes into `into`; 0 at the end of the stream.
  virtual core::Result<size_t> read(char* into, size_t size) = 0;
  /// Reads from now on fail once this time has passed.
  virtual void set_deadline(std::chrono::steady_clock::time_point deadline) = 0;
};

/// A connected socket (or any file descriptor that poll() can wait on).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  core::Result<size_t> read(char* into, size_t size) override;
  void set_deadline(std::chrono::steady_clock::time_point deadline) override { deadline_ = deadline; }

 private:
  int fd_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

/// A refusal found while reading, answered before any route is looked at.
enum class ReadRefusal {
  None,
  HeadTooBig,   // 431: a line longer than max_line, or more than max_headers lines
  BadFraming,   // 400: Transfer-Encoding with Content-Length, a coding other than chunked, a broken chunk
  NoRoom,       // 503: the body waited too long for room to be read into; it was left unread
};

struct HttpRequest {
  std::string method;  // first word of the request line, empty when none
  std::string path;    // second word up to the first '?', "/" when none; never decoded
  std::string query;   // after the first '?', empty when none
  // The last header of each of these names, trimmed; empty when absent.
  std::string authorization;
  std::string accept_language;
  std::string content_encoding;
  std::string content_type;
  std::string host;
  std::string origin;
  bool has_host = false;
  bool has_origin = false;
  uint64_t content_length = 0;  // 0 when absent or unreadable
  std::string body;
  bool too_big = false;  // the body's length passed max_body; the rest was not read
  bool body_unread = false;  // the head alone settles the reply, so the body was left unread
  ReadRefusal refusal = ReadRefusal::None;
  /// Bytes of the request may still be waiting on the connection (too big,
  /// refused, or a body its reply does not need).
  bool unread_rest() const { return too_big || body_unread || refusal != ReadRefusal::None; }
};

/// Reads one request from bytes handed to it as they arrive, in pieces of any
/// size: the server reads many connections side by side and feeds each its
/// own. Where the pieces are cut changes nothing. Holds one unfinished line
/// of the head at most, the header values it keeps, and the body.
class RequestParser {
 public:
  enum class Step {
    More,     // every byte given was taken; more are needed
    HeadEnd,  // the head is complete and a body follows (told once, before any body byte is taken)
    Done,     // the request is complete (or refused while reading); later bytes are not taken
  };

  explicit RequestParser(const HttpLimits& limits);

  /// Takes bytes from the front of `bytes` (removing them from it) until they
  /// run out, the head ends or the request is complete. A line of the head
  /// that is no UTF-8 and a broken chunked body's end are errors: no reply is
  /// owed.
  core::Result<Step> feed(std::string_view& bytes);
  /// The end of the stream: Done (with nothing() when no byte ever came), or
  /// the error of a request cut short, in its head or in its body.
  core::Result<Step> finish();

  bool started() const { return started_; }  // a byte has arrived
  bool nothing() const { return nothing_; }  // the stream ended before its first byte
  bool in_body() const;                      // the head is complete and the body is being read
  /// In the body: whether its length was declared (Content-Length), rather
  /// than learnt chunk by chunk as it arrives.
  bool body_length_known() const;
  /// The body bytes still to come at most: what is left of the content
  /// length, or what a chunked body may still take.
  uint64_t body_room() const;
  /// Sets aside room for the whole of a content-length body at once.
  void reserve_body();
  /// The request as far as it was read: after HeadEnd, its head.
  const HttpRequest& head() const { return request_; }
  /// After HeadEnd: the request ends here, the rest of its body left unread
  /// and marked so (body_unread), refused for `why` when one is given; the
  /// parser is Done.
  void skip_body(ReadRefusal why = ReadRefusal::None);
  /// Bytes held: the unfinished line, the kept values and the body.
  size_t held() const;
  /// The request, once Done; the parser is spent.
  HttpRequest take() { return std::move(request_); }

 private:
  enum class Phase { RequestLine, Fields, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };
  enum class Line { Whole, Partial, Overlong, End };

  Line take_line(std::string_view& bytes);
  void keep_field(const std::string& name, std::string_view value);
  Step end_of_head();
  Step done();

  const HttpLimits& limits_;
  Phase phase_ = Phase::RequestLine;
  HttpRequest request_;
  std::string line_;  // the line being read, its line feed included once it came
  size_t lines_ = 0;  // header (or trailer) lines read so far
  std::string content_length_;
  bool has_content_length_ = false;
  std::optional<std::string> transfer_encoding_;
  uint64_t chunk_left_ = 0;
  bool ended_ = false;  // the stream has ended
  bool started_ = false;
  bool nothing_ = false;
};

/// Reads one request. None when the connection ended before its first byte.
/// A request line or header line that is no UTF-8, a read that fails or
/// passes its deadline, and a head or body cut short are errors: no reply is owed.
/// Limits that are passed are not errors: the request comes back with its
/// `refusal` or `too_big` set and what was read so far.
core::Result<std::optional<HttpRequest>> read_request(ByteSource& source, const HttpLimits& limits);

/// The error of a client that did not send its request in time.
core::CoreError client_timed_out();

/// An unsigned decimal number with an optional leading '+'; 0 for anything
/// else (a '-', another character, an overflow, an empty text).
uint64_t parse_content_length(std::string_view value);

/// The size of a chunk from its size line (line end removed): hexadecimal
/// digits, then optionally blanks and ";" extensions. None when malformed or
/// past 64 bits.
std::optional<uint64_t> parse_chunk_size(std::string_view line);

/// The decoded value of the first parameter `name` of `query`: '+' is a
/// blank, "%XX" the byte it names, a '%' without two hexadecimal digits stays;
/// the bytes are read as UTF-8 with invalid sequences replaced by U+FFFD.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

/// The language an Accept-Language value asks for: the first item whose tag
/// is known, replaced by a later known item only of strictly greater weight.
std::optional<i18n::Language> accept_language_choice(std::string_view header);

/// The language of a request: its `lang` parameter when known, else its
/// Accept-Language header; none leaves the process language.
std::optional<i18n::Language> request_language(std::string_view query, std::string_view accept_language);

/// Whether two secrets are equal, in time that does not depend on where they differ.
bool same_secret(std::string_view given, std::string_view token);

/// Whether the request carries the token: "Bearer " (this case, one blank)
/// and the token, trimmed, in the authorization header; or a query piece that
/// is exactly "token=" and the token, undecoded.
bool carries_token(const HttpRequest& request, std::string_view token);

/// Whether a Content-Type's media type (before any ';', trimmed, ASCII case
/// ignored) is application/json.
bool is_json_media_type(std::string_view content_type);

}  // namespace gw::serve
