/*
 * Checks the reading of HTTP requests and the small functions that pick values out of them, mostly
 * with tables of raw input and expected result. Requests that should come back go through
 * read_whole, which turns an error or an empty connection into a test failure, so inputs expected
 * to end that way call read_request directly. One test feeds a RequestParser by hand to see the
 * steps and leftover bytes that read_request hides, and another uses real socket pairs because
 * deadlines need a descriptor that stays silent. The last tests call the parsing helpers without
 * any connection. Tests share no state: each builds its own limits, sources and parsers.
 */
#include "gw/serve/http_request.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gw/core/fd.h"
#include "gw/serve/http_testing.h"

namespace gw::serve {
namespace {

using namespace std::chrono_literals;
using i18n::Language;

using testing::MemorySource;

// Runs a request through read_request from memory, with `step` setting the size of the pieces the
// source hands out. Refusals and too_big come back as ordinary requests, so callers can check
// them; an error or an empty connection is recorded as a failure here.
HttpRequest read_whole(std::string bytes, const HttpLimits& limits = {}, size_t step = 8192) {
  MemorySource source(std::move(bytes), step);
  auto request = read_request(source, limits);
  EXPECT_TRUE(request.has_value()) << (request ? "" : request.error().detail);
  // Both layers are checked before the double dereference below: the result may hold an error, and
  // a good result may still hold no request. The default request returned instead lets the calling
  // test run on, already marked as failed.
  if (!request || !*request) {
    ADD_FAILURE() << "no request";
    return {};
  }
  return **request;
}

// The table fixes what lenient parsing yields: missing words leave an empty method and the path
// "/", and only the first '?' splits, so "/a?b?c" gives the query "b?c". Content-Length decides
// how much is body: 3 takes "abc" from "abcdef", "+2" counts as 2, and "-2" reads as 0, which
// leaves the body empty.
TEST(ReadRequest, TheRequestLineAndTheKeptHeaders) {
  struct Case {
    std::string bytes;
    std::string method, path, query, body;
  };
  const Case cases[] = {
      {"GET /healthz HTTP/1.1\r\n\r\n", "GET", "/healthz", "", ""},
      {"GET\r\n\r\n", "GET", "/", "", ""},
      {"\r\n\r\n", "", "/", "", ""},
      {"POST  /api?lang=de&x=1  HTTP/1.1\r\ncontent-length: 3\r\n\r\nabcdef", "POST", "/api", "lang=de&x=1", "abc"},
      {"GET /a?b?c HTTP/1.0\n\n", "GET", "/a", "b?c", ""},
      // A Japanese blank (U+3000) splits words too; a line of a lone CR ends the head.
      {"GET\xE3\x80\x80/x HTTP/1.1\r\n\r\n", "GET", "/x", "", ""},
      {"GET /y HTTP/1.1\r\nHost: x\r\n \t\r\n", "GET", "/y", "", ""},
      {"POST /api HTTP/1.1\r\nContent-Length: +2\r\n\r\nxy", "POST", "/api", "", "xy"},
      {"POST /api HTTP/1.1\r\nContent-Length: -2\r\n\r\nxy", "POST", "/api", "", ""},
  };
  for (const Case& c : cases) {
    // One byte at a time puts a cut at each possible place, including between CR and LF and inside
    // the three bytes of U+3000; 8192 delivers these short requests in one piece. Both must give
    // the same request.
    for (size_t step : {size_t{1}, size_t{8192}}) {
      HttpRequest r = read_whole(c.bytes, {}, step);
      EXPECT_EQ(r.method, c.method) << c.bytes;
      EXPECT_EQ(r.path, c.path) << c.bytes;
      EXPECT_EQ(r.query, c.query) << c.bytes;
      EXPECT_EQ(r.body, c.body) << c.bytes;
      EXPECT_EQ(r.refusal, ReadRefusal::None) << c.bytes;
    }
  }
}

// A repeated header overwrites the earlier value, so "Bearer two" wins over "Bearer one" although
// the names differ in case. A line without a colon is skipped without a refusal, and the headers
// after it are still kept.
TEST(ReadRequest, TheLastOfEachHeaderHoldsTrimmedAndNamesIgnoreCase) {
  HttpRequest r = read_whole(
      "GET / HTTP/1.1\r\n"
      "AUTHORIZATION: Bearer one\r\n"
      "authorization:   Bearer two  \r\n"
      "Accept-Language: ja;q=0.5, de;q=0.8\r\n"
      "Content-Encoding: gzip\r\n"
      "Content-Type: application/json; charset=utf-8\r\n"
      "no colon here\r\n"
      "Host: 127.0.0.1:8080\r\n"
      "Origin: http://localhost:8080\r\n"
      "\r\n");
  EXPECT_EQ(r.authorization, "Bearer two");
  EXPECT_EQ(r.accept_language, "ja;q=0.5, de;q=0.8");
  EXPECT_EQ(r.content_encoding, "gzip");
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  EXPECT_TRUE(r.has_host);
  EXPECT_EQ(r.host, "127.0.0.1:8080");
  EXPECT_TRUE(r.has_origin);
  EXPECT_EQ(r.origin, "http://localhost:8080");
}

TEST(ReadRequest, ChunkedBodiesAreDecoded) {
  struct Case {
    std::string chunks;
    std::string body;
  };
  // Sizes are hexadecimal, so "A" announces ten bytes. Extensions after ';', a blank after the
  // size and trailer lines are accepted and leave no trace in the body, and a bare line feed
  // serves as a line end. The chunk of size 0 ends the data, but the body is complete only after
  // the blank line that follows it.
  const Case cases[] = {
      {"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
      {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"3;ext=1\r\nabc\r\n0\r\nTrailer: x\r\n\r\n", "abc"},
      {"3 \r\nabc\n0\n\n", "abc"},
      {"0\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{8192}}) {
      // The capital in "Chunked" matters: the name of the coding is matched without regard to
      // case.
      HttpRequest r = read_whole("POST /v1/traces HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n" + c.chunks, {}, step);
      EXPECT_EQ(r.refusal, ReadRefusal::None) << c.chunks;
      EXPECT_FALSE(r.too_big) << c.chunks;
      EXPECT_EQ(r.body, c.body) << c.chunks;
    }
  }
}

// When the end of a body is ambiguous, bytes of one request could be taken for another, so these
// come back as BadFraming. Content-Length beside Transfer-Encoding is refused in either order. In
// the "abcd" case the chunk promises 3 bytes, so 'd' stands where the line end must be;
// 10000000000000000 is 2 to the power of 64, one more than a 64-bit size can hold.
TEST(ReadRequest, FramingThatCannotBeTrustedIsRefused) {
  const std::string cases[] = {
      "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "Transfer-Encoding: gzip, chunked\r\n\r\n",
      "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
      "Transfer-Encoding: chunked\r\n\r\n-3\r\nabc\r\n0\r\n\r\n",
      "Transfer-Encoding: chunked\r\n\r\n\r\nabc\r\n0\r\n\r\n",
      "Transfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n",
      "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
      "Transfer-Encoding: chunked\r\n\r\n3x\r\nabc\r\n0\r\n\r\n",
  };
  for (const std::string& c : cases) {
    HttpRequest r = read_whole("POST /api HTTP/1.1\r\n" + c);
    EXPECT_EQ(r.refusal, ReadRefusal::BadFraming) << c;
    EXPECT_TRUE(r.unread_rest()) << c;
  }
}

// The limit is inclusive and ignores the chunk framing: two chunks of 5 make exactly 10 and pass,
// while 5 and 6 make 11 and do not.
TEST(ReadRequest, TheBodyLimitCountsDecodedBytes) {
  HttpLimits limits;
  limits.max_body = 10;
  HttpRequest exact = read_whole("POST /api HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", limits);
  EXPECT_FALSE(exact.too_big);
  EXPECT_EQ(exact.body, "0123456789");
  HttpRequest over = read_whole("POST /api HTTP/1.1\r\nContent-Length: 11\r\n\r\n0123456789a", limits);
  EXPECT_TRUE(over.too_big);
  // A declared length of 11 is already over the limit of 10, so no body byte is kept, not even the
  // first ten.
  EXPECT_TRUE(over.body.empty());
  HttpRequest chunked_exact =
      read_whole("POST /api HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n01234\r\n5\r\n56789\r\n0\r\n\r\n", limits);
  EXPECT_FALSE(chunked_exact.too_big);
  EXPECT_EQ(chunked_exact.body, "0123456789");
  HttpRequest chunked_over =
      read_whole("POST /api HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n01234\r\n6\r\n56789a\r\n0\r\n\r\n", limits);
  EXPECT_TRUE(chunked_over.too_big);
}

TEST(ReadRequest, LongLinesAndManyHeadersAreRefused) {
  HttpLimits limits;
  // The fill is as long as the limit, so cutting off the length of a prefix lands exactly on it:
  // "GET /" has 5 characters, so substr(5) gives a line of 8192 and substr(4) one of 8193. "X: "
  // works the same way with 3 and 2.
  const std::string fill(limits.max_line, 'a');
  struct Case {
    std::string bytes;
    ReadRefusal refusal;
  };
  // The last case never sends a line end. It must be refused as soon as the line is too long;
  // waiting for the end would turn it into a request cut short, which is an error and not a
  // refusal.
  const Case cases[] = {
      {"GET /" + fill.substr(5) + "\r\n\r\n", ReadRefusal::None},  // exactly max_line before the CRLF
      {"GET /" + fill.substr(4) + "\r\n\r\n", ReadRefusal::HeadTooBig},
      {"GET / HTTP/1.1\r\nX: " + fill.substr(3) + "\r\n\r\n", ReadRefusal::None},
      {"GET / HTTP/1.1\r\nX: " + fill.substr(2) + "\r\n\r\n", ReadRefusal::HeadTooBig},
      {"GET / HTTP/1.1\r\nX: " + fill + fill + fill, ReadRefusal::HeadTooBig},
  };
  // Byte by byte too: a carriage return at the limit may still be the start of the line end.
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{8192}}) {
      EXPECT_EQ(read_whole(c.bytes, {}, step).refusal, c.refusal) << c.bytes.size() << " by " << step;
    }
  }

  // Builds a head with `n` header lines. The blank line that closes it does not count towards
  // max_headers, so 100 lines pass and 101 are refused.
  auto with_headers = [](size_t n) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (size_t i = 0; i < n; ++i) head += "X-N: " + std::to_string(i) + "\r\n";
    return head + "\r\n";
  };
  EXPECT_EQ(read_whole(with_headers(limits.max_headers)).refusal, ReadRefusal::None);
  EXPECT_EQ(read_whole(with_headers(limits.max_headers + 1)).refusal, ReadRefusal::HeadTooBig);
}

TEST(RequestParser, TellsTheEndOfTheHeadBeforeTakingTheBody) {
  using Step = RequestParser::Step;
  // The parser keeps a reference to the limits, not a copy, so they must outlive each parser built
  // from them.
  HttpLimits limits;
  limits.max_body = 100;
  RequestParser parser(limits);
  std::string_view bytes = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nab";
  // HeadEnd is told once, before any body byte is taken. This is the caller's chance to reserve
  // room or call skip_body; feeding the same view again goes on with the body.
  EXPECT_EQ(parser.feed(bytes), Step::HeadEnd);
  EXPECT_EQ(bytes, "ab");  // left for the caller to give again once it has room
  EXPECT_TRUE(parser.in_body());
  EXPECT_EQ(parser.body_room(), 5u);
  EXPECT_EQ(parser.feed(bytes), Step::More);
  // Two of the five declared bytes are in, so three are still to come.
  EXPECT_EQ(parser.body_room(), 3u);
  bytes = "cdeXYZ";
  EXPECT_EQ(parser.feed(bytes), Step::Done);
  EXPECT_EQ(bytes, "XYZ");  // past the request: not taken
  HttpRequest request = parser.take();
  EXPECT_EQ(request.body, "abcde");
  EXPECT_EQ(request.content_length, 5u);

  // A chunked body may take up to the limit; a request without a body is done at its head.
  RequestParser chunked(limits);
  bytes = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  EXPECT_EQ(chunked.feed(bytes), Step::HeadEnd);
  // No chunk size has been seen yet, so the only bound is max_body, here 100.
  EXPECT_EQ(chunked.body_room(), 100u);
  RequestParser plain(limits);
  bytes = "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(plain.feed(bytes), Step::Done);
  EXPECT_FALSE(plain.nothing());

  // The stream ending before a byte: nothing at all.
  RequestParser silent(limits);
  EXPECT_FALSE(silent.started());
  // finish() is an error for a request cut short, but a stream without a single byte is Done, and
  // only nothing() tells it from a real request.
  EXPECT_EQ(silent.finish(), Step::Done);
  EXPECT_TRUE(silent.nothing());
}

TEST(ReadRequest, ErrorsAndTheEmptyConnection) {
  MemorySource empty("");
  auto none = read_request(empty, {});
  // An empty connection is a success holding no request, not an error. This has to be an ASSERT,
  // since the next line dereferences the result.
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // The first two fail because a line of the head is not UTF-8: 0xff never occurs in it, and 0xc3
  // needs a continuation byte but meets a CR. The others stop too early. In the last one the chunk
  // itself is whole, but the closing chunk of size 0 never comes, so the body cannot count as
  // complete.
  for (std::string bytes : {std::string("GET /\xff HTTP/1.1\r\n\r\n"), std::string("GET / HTTP/1.1\r\nX: \xc3\r\n\r\n"),
                            // The connection ending inside the head: in the request line, in a header line,
                            // before the blank line, and after a blank line's carriage return.
                            std::string("GET /api HT"), std::string("POST /api HTTP/1.1\r\nHost: x"),
                            std::string("POST /api HTTP/1.1\r\nHost: x\r\n"), std::string("GET / HTTP/1.1\r\n\r"),
                            std::string("POST /api HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc"),
                            std::string("POST /api HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabc"),
                            std::string("POST /api HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n")}) {
    MemorySource source(bytes);
    auto r = read_request(source, {});
    EXPECT_FALSE(r.has_value()) << bytes;
  }
}

// The client end stays open and simply stops writing, so the reader sees silence and not the end
// of the stream; only the deadline can end the wait.
TEST(ReadRequest, ASilentClientRunsIntoTheHeadDeadline) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  core::Fd server(pair[0]), client(pair[1]);
  std::string half = "POST /api HTTP/1.1\r\nHost: 127.";
  ASSERT_EQ(::write(client.fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
  HttpLimits limits;
  limits.head_time = 200ms;
  FdSource source(server.fd);
  auto started = std::chrono::steady_clock::now();
  auto r = read_request(source, limits);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().detail, "timed out waiting for the client");
  // Only a lower bound is checked: giving up early would be wrong, while a busy machine may well
  // take longer.
  EXPECT_GE(took, 200ms);

  // The body has its own deadline, started when the head is complete.
  core::Fd server2, client2;
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  server2.fd = pair[0];
  client2.fd = pair[1];
  // The head is complete and 3 of the 10 declared bytes are there, so the wait that runs out is
  // the one for the body.
  std::string head = "POST /api HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
  ASSERT_EQ(::write(client2.fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  limits.body_time = 100ms;
  FdSource source2(server2.fd);
  auto body = read_request(source2, limits);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().detail, "timed out waiting for the client");
}

TEST(ContentLength, DecimalWithAnOptionalPlus) {
  // 18446744073709551615 is the largest 64-bit value and is kept; one more overflows and gives 0.
  // "0x10" and "1 2" give 0 too, not the digits before the bad character. A result of 0 therefore
  // does not tell a real zero from an unreadable value.
  const std::pair<std::string_view, uint64_t> cases[] = {
      {"0", 0},   {"17", 17}, {"+17", 17}, {"-1", 0},   {"", 0},   {"+", 0},         {"1 2", 0},
      {"0x10", 0}, {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0}, {"007", 7},
  };
  for (auto [text, want] : cases) EXPECT_EQ(parse_content_length(text), want) << text;
}

TEST(ChunkSize, HexWithExtensions) {
  // Unlike a content length, a malformed size is none and not 0, because 0 is a valid size that
  // ends the body. "1f" is 1 * 16 + 15 = 31. After a blank only an extension may follow, so "10
  // ;x" is 16 but "1 2" is malformed. Sixteen f digits just fit into 64 bits.
  const std::pair<std::string_view, std::optional<uint64_t>> cases[] = {
      {"0", 0},          {"a", 10},        {"FF", 255},     {"1f;name=v", 31}, {"10 ;x", 16},
      {"", std::nullopt}, {";x", std::nullopt}, {"g", std::nullopt}, {"1 2", std::nullopt},
      {"ffffffffffffffff", 0xffffffffffffffffull}, {"10000000000000000", std::nullopt}, {"-1", std::nullopt},
  };
  for (auto [text, want] : cases) EXPECT_EQ(parse_chunk_size(text), want) << text;
}

// A name without '=' counts as absent, while "lang=" is present and empty. Names must match whole,
// so "xlang" is passed over. Broken escapes stay as written; "%ff" decodes to a byte that is
// invalid UTF-8 and comes out as U+FFFD, the bytes EF BF BD.
TEST(QueryParam, FirstMatchDecoded) {
  const struct {
    std::string_view query, name;
    std::optional<std::string> want;
  } cases[] = {
      {"path=%2Fhome%2Fme", "path", "/home/me"},
      {"path=a+b", "path", "a b"},
      {"path=%41%6a", "path", "Aj"},
      {"path=100%zz", "path", "100%zz"},
      {"path=%4", "path", "%4"},
      {"path=%", "path", "%"},
      {"path=%ff", "path", "\xEF\xBF\xBD"},
      {"lang=de&lang=ja", "lang", "de"},
      {"xlang=ja&lang=de", "lang", "de"},
      {"lang", "lang", std::nullopt},
      {"lang=", "lang", ""},
      {"", "lang", std::nullopt},
      {"a=1&&lang=ko", "lang", "ko"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.name), c.want) << c.query;
}

// An unknown `lang` such as "xx" falls back to the header. There, unknown tags are skipped
// whatever their place, and on equal weights the earlier item stays, so "ja;q=0.8, de;q=0.8" gives
// Ja. A weight of 0 does not rule a language out, and the unreadable "q=x" still outweighs 0.2.
TEST(RequestLanguage, TheParameterBeatsTheHeaderAndWeightsDecide) {
  const struct {
    std::string_view query, header;
    std::optional<Language> want;
  } cases[] = {
      {"lang=de", "ja", Language::De},
      {"lang=xx", "ja", Language::Ja},
      {"lang=ko-KR", "", Language::Ko},
      {"", "ja;q=0.5, de;q=0.8", Language::De},
      {"", "ja, de", Language::Ja},
      {"", "ja;q=0.8, de;q=0.8", Language::Ja},
      {"", "xx, zh-CN;q=0.1", Language::Zh},
      {"", "fr, en-US;q=0.9, de;q=1.0", Language::De},
      {"", "ja;q=0, de;q=0", Language::Ja},
      {"", "ja;level=1;q=0.2, de;q=x", Language::De},
      {"", "fr", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(request_language(c.query, c.header), c.want) << c.query << " " << c.header;
}

// The word "Bearer" must match in case and be followed by a blank; further blanks around the token
// are trimmed. In the query the whole piece between '&' signs must match, so "xtoken=" and a
// trailing 'x' fail. A wrong header does not spoil a right query, as the last case shows.
TEST(Token, BearerOrQueryExactly) {
  const std::string token = "0123456789abcdef01234567";
  const struct {
    std::string_view authorization, query;
    bool in;
  } cases[] = {
      {"Bearer 0123456789abcdef01234567", "", true},
      {"Bearer    0123456789abcdef01234567   ", "", true},
      {"bearer 0123456789abcdef01234567", "", false},
      {"Bearer0123456789abcdef01234567", "", false},
      {"Bearer 0123456789abcdef0123456", "", false},
      {"Bearer 0123456789abcdef012345678", "", false},
      {"", "token=0123456789abcdef01234567", true},
      {"", "lang=de&token=0123456789abcdef01234567", true},
      {"", "token=0123456789abcdef01234567&x", true},
      {"", "token=0123456789ABCDEF01234567", false},
      {"", "xtoken=0123456789abcdef01234567", false},
      {"", "token=0123456789abcdef01234567x", false},
      {"", "", false},
      {"Bearer nope", "token=0123456789abcdef01234567", true},
  };
  for (const auto& c : cases) {
    // Only these two fields are filled in, so the outcome rests on them alone and no request has
    // to be parsed.
    HttpRequest r;
    r.authorization = c.authorization;
    r.query = c.query;
    EXPECT_EQ(carries_token(r, token), c.in) << c.authorization << " " << c.query;
  }
  EXPECT_TRUE(same_secret("", ""));
  EXPECT_FALSE(same_secret("a", ""));
  EXPECT_FALSE(same_secret("", "a"));
}

// The type is cut at ';' and trimmed before it is compared as a whole, so " application/json ;"
// matches, while "application/jsonp", which merely starts the same way, does not.
TEST(MediaType, OnlyJson) {
  const std::pair<std::string_view, bool> cases[] = {
      {"application/json", true},
      {"Application/JSON; charset=utf-8", true},
      {" application/json ;", true},
      {"text/plain", false},
      {"application/x-www-form-urlencoded", false},
      {"multipart/form-data; boundary=x", false},
      {"application/jsonp", false},
      {"", false},
  };
  for (auto [type, json] : cases) EXPECT_EQ(is_json_media_type(type), json) << type;
}

}  // namespace
}  // namespace gw::serve
