/*
 * Turns the bytes of one HTTP request into an HttpRequest. read_request reads buffers from its
 * source and feeds them to a RequestParser, whose phases run from request line and fields to a
 * body of known length or a chunked one, then Done. Unfinished lines wait in line_, so the input
 * may be cut at any byte; at the stream's end finish() must be called. Broken limits and framing
 * are noted in the request, while a failed or cut connection comes back as an error. The functions
 * after the parser read single values: lengths, query parameters, languages, tokens and media
 * types.
 */
#include "gw/serve/http_request.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <vector>

#include "gw/core/paths.h"
#include "gw/core/text_case.h"
#include "gw/core/white_space.h"

namespace gw::serve {

namespace {

using Clock = std::chrono::steady_clock;

/// Milliseconds left until `deadline` for poll(), at least 0.
int poll_timeout(Clock::time_point deadline) {
  // A deadline of max() means none; poll() waits without limit on a negative timeout.
  if (deadline == Clock::time_point::max()) return -1;
  // Rounded up: 0.4 ms left rounded down would be 0, and the wait would end before the deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}

core::CoreError cut_short() { return core::CoreError::io_message("failed to fill whole buffer"); }
core::CoreError head_cut_short() {
  return core::CoreError::io_message("the connection ended before the end of the request head");
}
core::CoreError not_utf8() { return core::CoreError::io_message("stream did not contain valid UTF-8"); }

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

/// The line without its line feed and the carriage return before it.
std::string_view without_line_end(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

/// Words of a line separated by runs of Unicode white space.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    size_t ws = core::white_space_length(line.substr(i));
    if (ws > 0) {
      i += ws;
      continue;
    }
    size_t start = i;
    while (i < line.size() && core::white_space_length(line.substr(i)) == 0) ++i;
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Calls `piece` with each piece of `text` split at `separator`, until it returns true.
template <typename Piece>
void each_piece(std::string_view text, char separator, Piece piece) {
  // The `<=` lets a last empty piece through: "a&" gives "a" and then "" at start 2, and start 3
  // ends the loop. An empty text gives one empty piece.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (piece(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

}  // namespace

core::Result<size_t> FdSource::read(char* into, size_t size) {
  // The timeout is worked out anew on each round, so an interrupted wait does not push the
  // deadline back.
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, poll_timeout(deadline_));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::CoreError::io(errno));
    }
    if (ready == 0) return std::unexpected(client_timed_out());
    ssize_t n = ::read(fd_, into, size);
    if (n < 0) {
      // poll() can report a descriptor ready that then has nothing to read, so EAGAIN goes back to
      // waiting.
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(core::CoreError::io(errno));
    }
    return static_cast<size_t>(n);
  }
}

core::CoreError client_timed_out() { return core::CoreError::io_message("timed out waiting for the client"); }

RequestParser::RequestParser(const HttpLimits& limits) : limits_(limits) { request_.path = "/"; }

bool RequestParser::in_body() const {
  return phase_ == Phase::Body || phase_ == Phase::ChunkSize || phase_ == Phase::ChunkData ||
         phase_ == Phase::ChunkEnd || phase_ == Phase::Trailer;
}

bool RequestParser::body_length_known() const { return phase_ == Phase::Body; }

uint64_t RequestParser::body_room() const {
  // Neither difference can go below zero: a counted body takes at most this room, and a chunk is
  // accepted only if it fits in what max_body leaves.
  if (phase_ == Phase::Body) return request_.content_length - request_.body.size();
  if (in_body()) return limits_.max_body - request_.body.size();
  return 0;
}

void RequestParser::reserve_body() {
  // end_of_head has already held the length against max_body, so the reservation stays within that
  // limit.
  if (phase_ == Phase::Body) request_.body.reserve(static_cast<size_t>(request_.content_length));
}

void RequestParser::skip_body(ReadRefusal why) {
  if (!in_body()) return;
  request_.body_unread = true;
  request_.refusal = why;
  done();
}

size_t RequestParser::held() const {
  const HttpRequest& r = request_;
  return line_.size() + content_length_.size() + r.method.size() + r.path.size() + r.query.size() +
         r.authorization.size() + r.accept_language.size() + r.content_encoding.size() + r.content_type.size() +
         r.host.size() + r.origin.size() + r.body.size() + (transfer_encoding_ ? transfer_encoding_->size() : 0);
}

// Moves bytes up to the next line feed into line_ and leaves the rest in `bytes` for the next
// phase. "GET / HT" gives Partial, and "TP/1.1\r\n" then completes the line. line_ keeps its line
// end, and the caller clears it before the next line.
RequestParser::Line RequestParser::take_line(std::string_view& bytes) {
  if (bytes.empty()) {
    if (!ended_) return Line::Partial;
    // The stream's end ends an unfinished line.
    return line_.empty() ? Line::End : Line::Whole;
  }
  size_t lf = bytes.find('\n');
  size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
  line_.append(bytes.substr(0, take));
  bytes.remove_prefix(take);
  // The line end does not count: a carriage return that ends what has come
  // so far may be the first half of it.
  size_t content = line_.size() - (lf == std::string_view::npos ? 0 : 1);
  if (content > 0 && line_[content - 1] == '\r') --content;
  // Asked of unfinished lines too, so a line without end is refused once it passes the limit. With
  // max_line 3, "abc\r\n" counts 3 and passes, while "abcd" is refused before its line feed comes.
  if (content > limits_.max_line) return Line::Overlong;
  return lf == std::string_view::npos ? Line::Partial : Line::Whole;
}

RequestParser::Step RequestParser::done() {
  // A chunked body's length is what was decoded, however its reading ended.
  if (in_body() && phase_ != Phase::Body) request_.content_length = request_.body.size();
  phase_ = Phase::Done;
  // clear() would keep the memory; the swap gives it back.
  std::string().swap(line_);
  return Step::Done;
}

RequestParser::Step RequestParser::end_of_head() {
  lines_ = 0;
  if (transfer_encoding_) {
    // Both framings at once is how requests are smuggled past a proxy; only
    // chunked is a coding this server reads.
    if (has_content_length_ || !core::ascii_equal_ignoring_case(*transfer_encoding_, "chunked")) {
      request_.refusal = ReadRefusal::BadFraming;
      return done();
    }
    phase_ = Phase::ChunkSize;
    return Step::HeadEnd;
  }
  request_.content_length = parse_content_length(content_length_);
  if (request_.content_length > limits_.max_body) {
    request_.too_big = true;
    return done();
  }
  if (request_.content_length == 0) return done();
  phase_ = Phase::Body;
  // Hands control back between head and body, so the caller can set a new deadline or refuse the
  // body with skip_body before calling feed with the rest.
  return Step::HeadEnd;
}

// A `break` goes on to the next phase with the bytes left over; a return of More means that
// `bytes` is used up and more is needed. After HeadEnd the caller must feed what is left.
core::Result<RequestParser::Step> RequestParser::feed(std::string_view& bytes) {
  if (!bytes.empty()) started_ = true;
  while (true) {
    switch (phase_) {
      case Phase::RequestLine: {
        Line got = take_line(bytes);
        if (got == Line::Partial) return Step::More;
        // finish() turns away a head that had begun, so the stream ended before its first byte.
        if (got == Line::End) {
          nothing_ = true;
          return done();
        }
        if (got == Line::Overlong) {
          request_.refusal = ReadRefusal::HeadTooBig;
          return done();
        }
        if (!core::is_utf8(line_)) return std::unexpected(not_utf8());
        std::vector<std::string_view> parts = words(line_);
        // "GET /a?x=1 HTTP/1.1" gives the method GET, the path /a and the query x=1; the third
        // word is not looked at. The words point into line_, so they are copied out before it is
        // cleared.
        if (!parts.empty()) request_.method = parts[0];
        if (parts.size() > 1) {
          std::string_view target = parts[1];
          size_t q = target.find('?');
          request_.path = target.substr(0, q);
          if (q != std::string_view::npos) request_.query = target.substr(q + 1);
        }
        line_.clear();
        phase_ = Phase::Fields;
        break;
      }
      case Phase::Fields:
      case Phase::Trailer: {
        const bool head = phase_ == Phase::Fields;
        Line got = take_line(bytes);
        if (got == Line::Partial) return Step::More;
        // Only trailer lines meet the stream's end here: a head cut short is refused by finish().
        if (got == Line::End) return done();
        if (got == Line::Overlong) {
          request_.refusal = ReadRefusal::HeadTooBig;
          return done();
        }
        if (!core::is_utf8(line_)) return std::unexpected(not_utf8());
        // A line of nothing but white space (a lone CR too) ends the head.
        if (core::is_blank(line_)) {
          line_.clear();
          if (!head) return done();
          return end_of_head();
        }
        // With max_headers 2, the third line is refused: lines_ is compared before it grows. The
        // blank end line is not counted, lines without a colon are.
        if (lines_++ >= limits_.max_headers) {
          request_.refusal = ReadRefusal::HeadTooBig;
          return done();
        }
        std::string_view field = line_;
        size_t colon = field.find(':');
        if (head && colon != std::string_view::npos) {
          // Trailer fields are read and dropped.
          keep_field(ascii_lower(core::trim_white_space(field.substr(0, colon))),
                     core::trim_white_space(field.substr(colon + 1)));
        }
        line_.clear();
        break;
      }
      case Phase::Body: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(body_room(), bytes.size()));
        request_.body.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (body_room() == 0) return done();
        if (ended_) return std::unexpected(cut_short());
        return Step::More;
      }
      case Phase::ChunkSize: {
        Line got = take_line(bytes);
        if (got == Line::Partial) return Step::More;
        if (got == Line::Overlong) {
          request_.refusal = ReadRefusal::BadFraming;
          return done();
        }
        // At the stream's end take_line also calls an unfinished line Whole, so the line feed is
        // checked: "1" cut off from "10" would pass as a size.
        if (got == Line::End || !line_.ends_with('\n')) return std::unexpected(cut_short());
        std::optional<uint64_t> size = parse_chunk_size(without_line_end(line_));
        line_.clear();
        if (!size) {
          request_.refusal = ReadRefusal::BadFraming;
          return done();
        }
        if (*size == 0) {
          phase_ = Phase::Trailer;
          break;
        }
        // Written as a subtraction because a sum with a size near 2^64 would wrap round. With
        // max_body 100 and 60 bytes held, 40 passes and 41 is too big.
        if (*size > limits_.max_body - request_.body.size()) {
          request_.too_big = true;
          return done();
        }
        chunk_left_ = *size;
        phase_ = Phase::ChunkData;
        break;
      }
      case Phase::ChunkData: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(chunk_left_, bytes.size()));
        request_.body.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        chunk_left_ -= take;
        if (chunk_left_ > 0) {
          if (ended_) return std::unexpected(cut_short());
          return Step::More;
        }
        phase_ = Phase::ChunkEnd;
        break;
      }
      case Phase::ChunkEnd: {
        // The chunk's data ends with CRLF (a bare LF is taken too).
        Line got = take_line(bytes);
        if (got == Line::Partial) return Step::More;
        if (got == Line::End) return std::unexpected(cut_short());
        // Catches data longer than its stated size: in "3\r\nabcd\r\n" the line after "abc" is
        // "d", not empty.
        if (got == Line::Overlong || !without_line_end(line_).empty() || !line_.ends_with('\n')) {
          request_.refusal = ReadRefusal::BadFraming;
          return done();
        }
        line_.clear();
        phase_ = Phase::ChunkSize;
        break;
      }
      case Phase::Done:
        return Step::Done;
    }
  }
}

// Expects the name in lower case, as feed passes it; other fields are dropped. The has_ flags tell
// a field sent with an empty value from one not sent.
void RequestParser::keep_field(const std::string& name, std::string_view value) {
  HttpRequest& r = request_;
  if (name == "authorization") r.authorization = value;
  else if (name == "content-length") content_length_ = value, has_content_length_ = true;
  else if (name == "accept-language") r.accept_language = value;
  else if (name == "content-encoding") r.content_encoding = value;
  else if (name == "content-type") r.content_type = value;
  else if (name == "host") r.host = value, r.has_host = true;
  else if (name == "origin") r.origin = value, r.has_origin = true;
  else if (name == "transfer-encoding") transfer_encoding_ = std::string(value);
}

core::Result<RequestParser::Step> RequestParser::finish() {
  // Set before feed, where an empty input now means the end and no longer a pause.
  ended_ = true;
  // A head its client stopped sending half-way is no request, and nobody may
  // be left to read a reply: the connection failed.
  if (started_ && (phase_ == Phase::RequestLine || phase_ == Phase::Fields)) {
    return std::unexpected(head_cut_short());
  }
  std::string_view none;
  return feed(none);
}

core::Result<std::optional<HttpRequest>> read_request(ByteSource& source, const HttpLimits& limits) {
  RequestParser parser(limits);
  // One deadline for the whole head, not for each read, so a head sent slowly does not gain time
  // byte by byte.
  source.set_deadline(Clock::now() + limits.head_time);
  std::array<char, 8192> buffer{};
  while (true) {
    auto n = source.read(buffer.data(), buffer.size());
    if (!n) return std::unexpected(std::move(n.error()));
    std::string_view bytes(buffer.data(), *n);
    // One buffer may hold the head and part of the body; after HeadEnd the rest is fed before the
    // next read.
    while (true) {
      auto step = *n == 0 ? parser.finish() : parser.feed(bytes);
      if (!step) return std::unexpected(std::move(step.error()));
      if (*step == RequestParser::Step::Done) {
        if (parser.nothing()) return std::nullopt;
        return parser.take();
      }
      if (*step == RequestParser::Step::More) break;
      // The body has a deadline of its own, from the end of the head.
      source.set_deadline(Clock::now() + limits.body_time);
      parser.reserve_body();
    }
  }
}

// from_chars takes no plus sign, so one is removed first: "+12" gives 12. It also stops quietly at
// the first other character, hence the check that it reached the end.
uint64_t parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return 0;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return 0;
  return n;
}

std::optional<uint64_t> parse_chunk_size(std::string_view line) {
  size_t digits = 0;
  uint64_t n = 0;
  while (digits < line.size() && hex_value(line[digits]) >= 0) {
    // One more digit shifts n by 4 bits, so its top 4 bits must still be free.
    if (n > (std::numeric_limits<uint64_t>::max() >> 4)) return std::nullopt;
    n = n << 4 | static_cast<uint64_t>(hex_value(line[digits]));
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string_view rest = line.substr(digits);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  // "1a;x=1" gives 1 * 16 + 10 = 26, and the extension after the semicolon is dropped.
  if (!rest.empty() && rest.front() != ';') return std::nullopt;
  return n;
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::optional<std::string_view> raw;
  // The first match wins. The `=` right after the name keeps `lang` from matching "language=en".
  each_piece(query, '&', [&](std::string_view piece) {
    if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=') {
      raw = piece.substr(name.size() + 1);
      return true;
    }
    return false;
  });
  if (!raw) return std::nullopt;
  std::string bytes;
  bytes.reserve(raw->size());
  // "%41+%zz" becomes "A %zz": an escape without two hex digits stays as it is.
  for (size_t i = 0; i < raw->size(); ++i) {
    char c = (*raw)[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < raw->size() && hex_value((*raw)[i + 1]) >= 0 && hex_value((*raw)[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value((*raw)[i + 1]) << 4 | hex_value((*raw)[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // Done on the whole, since one character can be spread over several escapes, as in %C3%A9.
  return core::utf8_lossy(bytes);
}

std::optional<i18n::Language> accept_language_choice(std::string_view header) {
  std::optional<i18n::Language> chosen;
  double chosen_weight = 0;
  each_piece(header, ',', [&](std::string_view item) {
    size_t semi = item.find(';');
    std::string_view tag = core::trim_white_space(item.substr(0, semi));
    double weight = 1;
    if (semi != std::string_view::npos) {
      each_piece(item.substr(semi + 1), ';', [&](std::string_view param) {
        param = core::trim_white_space(param);
        if (!param.starts_with("q=")) return false;
        std::string_view number = param.substr(2);
        if (number.starts_with('+')) number.remove_prefix(1);
        double w = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), w);
        if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return false;
        weight = w;
        return true;
      });
    }
    std::optional<std::string_view> code = i18n::parse_lang_tag(tag);
    // Strictly greater, so the earlier of two equal weights wins: for known tags weighed 0.5, 1
    // and 1 the second is chosen.
    if (code && (!chosen || weight > chosen_weight)) {
      chosen = i18n::language_index(*code);
      chosen_weight = weight;
    }
    return false;
  });
  return chosen;
}

std::optional<i18n::Language> request_language(std::string_view query, std::string_view accept_language) {
  if (std::optional<std::string> lang = query_param(query, "lang")) {
    // An unknown `lang` does not end the search; the header is asked next.
    if (std::optional<std::string_view> code = i18n::parse_lang_tag(*lang)) return i18n::language_index(*code);
  }
  return accept_language_choice(accept_language);
}

bool same_secret(std::string_view given, std::string_view token) {
  // Every byte of what was given is looked at, against the token's byte at
  // the same place (or its first byte past its end), whatever matched before.
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  // Keeps token[0] below from reading an empty token.
  if (token.empty()) return given.empty();
  for (size_t i = 0; i < given.size(); ++i) {
    // Against the token "ab", "abaa" matches at each place (indexes 0, 1, 0, 0), and only the
    // length difference kept in diff makes it fail.
    unsigned char t = static_cast<unsigned char>(token[i < token.size() ? i : 0]);
    diff |= static_cast<unsigned char>(static_cast<unsigned char>(given[i]) ^ t);
  }
  return diff == 0;
}

bool carries_token(const HttpRequest& request, std::string_view token) {
  bool in = false;
  std::string_view auth = request.authorization;
  // Both places are looked at even after a match, as `|=` gathers the results without returning.
  if (auth.starts_with("Bearer ")) in |= same_secret(core::trim_white_space(auth.substr(7)), token);
  each_piece(request.query, '&', [&](std::string_view piece) {
    if (piece.starts_with("token=")) in |= same_secret(piece.substr(6), token);
    return false;
  });
  return in;
}

// "Application/JSON; charset=utf-8" passes: parameters are cut off and case is ignored.
bool is_json_media_type(std::string_view content_type) {
  std::string_view media = content_type.substr(0, content_type.find(';'));
  while (!media.empty() && ascii_space(media.front())) media.remove_prefix(1);
  while (!media.empty() && ascii_space(media.back())) media.remove_suffix(1);
  return core::ascii_equal_ignoring_case(media, "application/json");
}

}  // namespace gw::serve
