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
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}

core::CoreError timed_out() { return core::CoreError::io_message("timed out waiting for the client"); }
core::CoreError cut_short() { return core::CoreError::io_message("failed to fill whole buffer"); }
core::CoreError not_utf8() { return core::CoreError::io_message("stream did not contain valid UTF-8"); }

/// A line of the head, or how reading it ended.
enum class LineEnd { Line, Eof, Overlong };

/// Reads through one buffer of 8192 bytes: lines of the head, then the body.
class Reader {
 public:
  Reader(ByteSource& source, const HttpLimits& limits) : source_(source), limits_(limits) {}

  /// Bytes up to and including the next line feed (or to the end of the
  /// stream) in `line`. A line whose content passes max_line is Overlong and
  /// is not read further.
  core::Result<LineEnd> read_line(std::string& line) {
    line.clear();
    while (true) {
      if (at_ == filled_) {
        auto n = fill();
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return line.empty() ? LineEnd::Eof : LineEnd::Line;
      }
      std::string_view ready(buffer_.data() + at_, filled_ - at_);
      size_t lf = ready.find('\n');
      size_t take = lf == std::string_view::npos ? ready.size() : lf + 1;
      line.append(ready.substr(0, take));
      at_ += take;
      // The line end does not count: a carriage return that ends what has
      // come so far may be the first half of it.
      size_t content = line.size() - (lf == std::string_view::npos ? 0 : 1);
      if (content > 0 && line[content - 1] == '\r') --content;
      if (content > limits_.max_line) return LineEnd::Overlong;
      if (lf != std::string_view::npos) return LineEnd::Line;
    }
  }

  /// Exactly `count` more bytes appended to `out`; the stream ending first is an error.
  core::Result<void> read_exact(std::string& out, uint64_t count) {
    while (count > 0) {
      if (at_ == filled_) {
        auto n = fill();
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) return std::unexpected(cut_short());
      }
      size_t take = static_cast<size_t>(std::min<uint64_t>(count, filled_ - at_));
      out.append(buffer_.data() + at_, take);
      at_ += take;
      count -= take;
    }
    return {};
  }

  void set_deadline(Clock::duration from_now) { source_.set_deadline(Clock::now() + from_now); }

 private:
  core::Result<size_t> fill() {
    at_ = 0;
    filled_ = 0;
    auto n = source_.read(buffer_.data(), buffer_.size());
    if (n) filled_ = *n;
    return n;
  }

  ByteSource& source_;
  const HttpLimits& limits_;
  std::array<char, 8192> buffer_{};
  size_t at_ = 0;
  size_t filled_ = 0;
};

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
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (piece(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

/// The header lines of a head (or the trailer of a chunked body) up to the
/// blank line. Calls `keep` with each lower-cased name and trimmed value.
template <typename Keep>
core::Result<ReadRefusal> read_fields(Reader& reader, const HttpLimits& limits, Keep keep) {
  std::string line;
  for (size_t count = 0;; ++count) {
    auto end = reader.read_line(line);
    if (!end) return std::unexpected(std::move(end.error()));
    if (*end == LineEnd::Eof) return ReadRefusal::None;
    if (*end == LineEnd::Overlong) return ReadRefusal::HeadTooBig;
    if (!core::is_utf8(line)) return std::unexpected(not_utf8());
    // A line of nothing but white space (a lone CR too) ends the head.
    if (core::is_blank(line)) return ReadRefusal::None;
    if (count >= limits.max_headers) return ReadRefusal::HeadTooBig;
    std::string_view field = line;
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    keep(ascii_lower(core::trim_white_space(field.substr(0, colon))), core::trim_white_space(field.substr(colon + 1)));
  }
}

/// A chunked body, decoded into `body`. Past max_body the reading stops and
/// the request is marked too big.
core::Result<ReadRefusal> read_chunked(Reader& reader, const HttpLimits& limits, HttpRequest& request) {
  std::string line;
  while (true) {
    auto end = reader.read_line(line);
    if (!end) return std::unexpected(std::move(end.error()));
    if (*end == LineEnd::Eof) return std::unexpected(cut_short());
    if (*end == LineEnd::Overlong) return ReadRefusal::BadFraming;
    if (!line.ends_with('\n')) return std::unexpected(cut_short());
    std::optional<uint64_t> size = parse_chunk_size(without_line_end(line));
    if (!size) return ReadRefusal::BadFraming;
    if (*size == 0) break;
    if (*size > limits.max_body - request.body.size()) {
      request.too_big = true;
      return ReadRefusal::None;
    }
    auto read = reader.read_exact(request.body, *size);
    if (!read) return std::unexpected(std::move(read.error()));
    // The chunk's data ends with CRLF (a bare LF is taken too).
    auto after = reader.read_line(line);
    if (!after) return std::unexpected(std::move(after.error()));
    if (*after == LineEnd::Eof) return std::unexpected(cut_short());
    if (*after == LineEnd::Overlong || !without_line_end(line).empty() || !line.ends_with('\n')) {
      return ReadRefusal::BadFraming;
    }
  }
  // Trailer fields are read and dropped.
  return read_fields(reader, limits, [](const std::string&, std::string_view) {});
}

}  // namespace

core::Result<size_t> FdSource::read(char* into, size_t size) {
  while (true) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, poll_timeout(deadline_));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::CoreError::io(errno));
    }
    if (ready == 0) return std::unexpected(timed_out());
    ssize_t n = ::read(fd_, into, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::unexpected(core::CoreError::io(errno));
    }
    return static_cast<size_t>(n);
  }
}

core::Result<std::optional<HttpRequest>> read_request(ByteSource& source, const HttpLimits& limits) {
  Reader reader(source, limits);
  reader.set_deadline(limits.head_time);
  HttpRequest request;
  request.path = "/";

  std::string line;
  auto first = reader.read_line(line);
  if (!first) return std::unexpected(std::move(first.error()));
  if (*first == LineEnd::Eof) return std::nullopt;
  if (*first == LineEnd::Overlong) {
    request.refusal = ReadRefusal::HeadTooBig;
    return request;
  }
  if (!core::is_utf8(line)) return std::unexpected(not_utf8());
  std::vector<std::string_view> parts = words(line);
  if (!parts.empty()) request.method = parts[0];
  if (parts.size() > 1) {
    std::string_view target = parts[1];
    size_t q = target.find('?');
    request.path = target.substr(0, q);
    if (q != std::string_view::npos) request.query = target.substr(q + 1);
  }

  std::string content_length;
  std::optional<std::string> transfer_encoding;
  bool has_content_length = false;
  auto head = read_fields(reader, limits, [&](const std::string& name, std::string_view value) {
    if (name == "authorization") request.authorization = value;
    else if (name == "content-length") content_length = value, has_content_length = true;
    else if (name == "accept-language") request.accept_language = value;
    else if (name == "content-encoding") request.content_encoding = value;
    else if (name == "content-type") request.content_type = value;
    else if (name == "host") request.host = value, request.has_host = true;
    else if (name == "origin") request.origin = value, request.has_origin = true;
    else if (name == "transfer-encoding") transfer_encoding = std::string(value);
  });
  if (!head) return std::unexpected(std::move(head.error()));
  if (*head != ReadRefusal::None) {
    request.refusal = *head;
    return request;
  }

  reader.set_deadline(limits.body_time);
  if (transfer_encoding) {
    // Both framings at once is how requests are smuggled past a proxy; only
    // chunked is a coding this server reads.
    if (has_content_length || !core::ascii_equal_ignoring_case(*transfer_encoding, "chunked")) {
      request.refusal = ReadRefusal::BadFraming;
      return request;
    }
    auto body = read_chunked(reader, limits, request);
    if (!body) return std::unexpected(std::move(body.error()));
    request.refusal = *body;
    request.content_length = request.body.size();
    return request;
  }
  request.content_length = parse_content_length(content_length);
  if (request.content_length > limits.max_body) {
    request.too_big = true;
    return request;
  }
  request.body.reserve(static_cast<size_t>(request.content_length));
  auto body = reader.read_exact(request.body, request.content_length);
  if (!body) return std::unexpected(std::move(body.error()));
  return request;
}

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
    if (n > (std::numeric_limits<uint64_t>::max() >> 4)) return std::nullopt;
    n = n << 4 | static_cast<uint64_t>(hex_value(line[digits]));
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::string_view rest = line.substr(digits);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() != ';') return std::nullopt;
  return n;
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::optional<std::string_view> raw;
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
    if (std::optional<std::string_view> code = i18n::parse_lang_tag(*lang)) return i18n::language_index(*code);
  }
  return accept_language_choice(accept_language);
}

bool same_secret(std::string_view given, std::string_view token) {
  // Every byte of what was given is looked at, against the token's byte at
  // the same place (or its first byte past its end), whatever matched before.
  unsigned char diff = given.size() == token.size() ? 0 : 1;
  if (token.empty()) return given.empty();
  for (size_t i = 0; i < given.size(); ++i) {
    unsigned char t = static_cast<unsigned char>(token[i < token.size() ? i : 0]);
    diff |= static_cast<unsigned char>(static_cast<unsigned char>(given[i]) ^ t);
  }
  return diff == 0;
}

bool carries_token(const HttpRequest& request, std::string_view token) {
  bool in = false;
  std::string_view auth = request.authorization;
  if (auth.starts_with("Bearer ")) in |= same_secret(core::trim_white_space(auth.substr(7)), token);
  each_piece(request.query, '&', [&](std::string_view piece) {
    if (piece.starts_with("token=")) in |= same_secret(piece.substr(6), token);
    return false;
  });
  return in;
}

bool is_json_media_type(std::string_view content_type) {
  std::string_view media = content_type.substr(0, content_type.find(';'));
  while (!media.empty() && ascii_space(media.front())) media.remove_prefix(1);
  while (!media.empty() && ascii_space(media.back())) media.remove_suffix(1);
  return core::ascii_equal_ignoring_case(media, "application/json");
}

}  // namespace gw::serve
