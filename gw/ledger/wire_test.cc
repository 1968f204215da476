/*
 * Feeds hand-built message bytes to the wire reader, the value renderer, the JSON writer and the
 * whole export decoder, and compares the results as plain text, attribute maps or wire faults.
 * Broad rules stand in tables whose rows carry a label that is printed when the row fails. The
 * layers are pinned from the bottom up, and a few decoder tests take their expected text from
 * render_any_value or attributes_json, so a failure in those layers can show again further down.
 * The tests share only constant ids and two small helpers, with no mutable state, so they can run
 * in any order.
 */
#include "gw/ledger/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gw/ledger/wire_testing.h"

namespace gw::ledger {
namespace {

using namespace testing;

// The repeated bytes make the hexadecimal form easy to spell in expectations: sixteen bytes 0x11
// decode to 32 times '1', and the eight bytes 0x22 of the span id below to sixteen times '2'.
const std::string kTrace(16, '\x11');
const std::string kSpan(8, '\x22');

// Folds number, kind and value into one text so that a table row can check all three with one
// comparison. The end of the message and a malformed field both give "none", so this text alone
// cannot tell them apart.
std::string field_text(const std::optional<WireField>& f) {
  if (!f) return "none";
  switch (f->kind) {
    case WireField::Kind::Varint: return std::to_string(f->number) + " varint " + std::to_string(f->value);
    case WireField::Kind::Fixed64: return std::to_string(f->number) + " fixed64 " + std::to_string(f->value);
    case WireField::Kind::Fixed32: return std::to_string(f->number) + " fixed32 " + std::to_string(f->value);
    case WireField::Kind::Bytes: return std::to_string(f->number) + " bytes " + std::string(f->bytes);
  }
  // Reached only if `kind` holds a value outside the enumerators; without it the function could
  // run off its end with nothing returned.
  return "?";
}

// Each row reads just one field from a fresh reader. The stop at a malformed field is checked
// after the table, over a message of several fields.
TEST(ReadWireField, Table) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string field;
  };
  // Nine varint bytes carry 63 bits, so only the lowest bit of a tenth byte fits in 64: a tenth
  // byte 0x7f gives the same value as 0x01. Field numbers keep their low 32 bits, so 2^32 + 5
  // reads as 5, while 2^32 reads as 0 and is malformed. The huge length is 2^64 - 1: a bounds test
  // that added it to the read position would wrap around and pass, so this row guards how the
  // remaining size is compared.
  const Case cases[] = {
      {"empty", "", "none"},
      {"varint", Pb().varint(3, 300).str(), "3 varint 300"},
      {"ten-byte varint", Pb().varint(3, ~uint64_t{0}).str(), "3 varint 18446744073709551615"},
      {"bits past 64 dropped", Pb().key(3, 0).raw("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f").str(),
       "3 varint 18446744073709551615"},
      {"eleven-byte varint", Pb().key(3, 0).raw("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01").str(), "none"},
      {"varint cut", Pb().key(3, 0).raw("\xff").str(), "none"},
      {"key cut", "\x88", "none"},
      {"field 0", Pb().varint(0, 1).str(), "none"},
      {"number above 2^32 keeps its low bits", Pb().varint((uint64_t{1} << 32) + 5, 9).str(), "5 varint 9"},
      {"number 2^32 is 0", Pb().varint(uint64_t{1} << 32, 9).str(), "none"},
      {"fixed64", Pb().fixed64(1, 0x0102030405060708).str(), "1 fixed64 72623859790382856"},
      {"fixed64 cut", Pb().key(1, 1).raw("1234567").str(), "none"},
      {"fixed32", Pb().fixed32(2, 0xFFFFFFFF).str(), "2 fixed32 4294967295"},
      {"fixed32 cut", Pb().key(2, 5).raw("123").str(), "none"},
      {"bytes", Pb().bytes(4, "abc").str(), "4 bytes abc"},
      {"bytes past the end", Pb().key(4, 2).raw("\x04" "abc").str(), "none"},
      {"huge length", Pb().key(4, 2).raw(varint_bytes(~uint64_t{0})).raw("abc").str(), "none"},
      {"group start", Pb().key(4, 3).str(), "none"},
      {"group end", Pb().key(4, 4).str(), "none"},
      {"type 6", Pb().key(4, 6).raw("12345678").str(), "none"},
      {"type 7", Pb().key(4, 7).raw("12345678").str(), "none"},
  };
  for (const Case& c : cases) {
    // The reader only views the row's bytes; they stay valid because `cases` outlives the loop.
    WireReader r{c.bytes};
    EXPECT_EQ(field_text(read_wire_field(r)), c.field) << c.what;
  }
  // Reading stops at the first malformed field; the ones before it count.
  const std::string two = Pb().varint(1, 1).bytes(2, "x").key(3, 3).varint(1, 2).str();
  // Field 1 stands in the message twice, but the second one follows the group at field 3 and is
  // not reached, hence one and not two.
  EXPECT_EQ(field_values(two, 1).size(), 1u);
  EXPECT_EQ(field_text(first_field(two, 2)), "2 bytes x");
  // The group's own key carries number 3, yet a malformed field is not handed out, so a search for
  // it finds nothing.
  EXPECT_EQ(field_text(first_field(two, 3)), "none");
}

// Pins how each value kind renders, also when the field arrives with a wire type the schema does
// not use for it. Such a mismatch gives a default text and not an error.
TEST(RenderAnyValue, Table) {
  // A double is taken from the raw bits of whatever numeric field carries it, so the integer 1, as
  // varint or as fixed32, is this subnormal and not 1.0. It is written without an exponent: "0.",
  // 323 zeros, then 5.
  uint64_t one_bits = 1;  // the smallest subnormal, 5e-324
  struct Case {
    const char* what;
    std::string value;
    std::string text;
  };
  // The fallbacks differ by kind: a bool sent as bytes is "true", an int or double sent as bytes
  // is "0", and a string, array, list or bytes value sent as a varint is the empty text. A fixed32
  // is zero-extended, so 0xFFFFFFFF as an int is 4294967295 and not -1, whereas the all-ones
  // fixed64 is -1. In the nested array, the line feed becomes backslash-n in the inner text, and
  // the outer array escapes that backslash and the inner quotes once more.
  const Case cases[] = {
      {"empty", "", ""},
      {"string", any_string("plain \"text\"").str(), "plain \"text\""},
      {"string not UTF-8", any_string("a\xff").str(), ""},
      {"string as varint", Pb().varint(1, 5).str(), ""},
      {"bool 0", any_bool(0).str(), "false"},
      {"bool 2", any_bool(2).str(), "true"},
      {"bool fixed32 0", Pb().fixed32(2, 0).str(), "false"},
      {"bool as bytes", Pb().bytes(2, "").str(), "true"},
      {"int -1", any_int(-1).str(), "-1"},
      {"int max", any_int(std::numeric_limits<int64_t>::max()).str(), "9223372036854775807"},
      {"int fixed64", Pb().fixed64(3, ~uint64_t{0}).str(), "-1"},
      {"int fixed32 unsigned", Pb().fixed32(3, 0xFFFFFFFF).str(), "4294967295"},
      {"int as bytes", Pb().bytes(3, "12").str(), "0"},
      {"double 2.5", any_double(2.5).str(), "2.5"},
      {"double 100.0", any_double(100.0).str(), "100"},
      {"double 1.0", any_double(1.0).str(), "1"},
      {"double -0", any_double(-0.0).str(), "-0"},
      {"double 0.1", any_double(0.1).str(), "0.1"},
      {"double 1e21", any_double(1e21).str(), "1000000000000000000000"},
      {"double NaN", any_double(std::nan("")).str(), "NaN"},
      {"double -NaN", any_double(-std::nan("")).str(), "NaN"},
      {"double inf", any_double(INFINITY).str(), "inf"},
      {"double -inf", any_double(-INFINITY).str(), "-inf"},
      {"double from fixed32", Pb().fixed32(4, 1).str(), "0." + std::string(323, '0') + "5"},
      {"double as varint", Pb().varint(4, one_bits).str(), "0." + std::string(323, '0') + "5"},
      {"double as bytes", Pb().bytes(4, "x").str(), "0"},
      {"array of 1 and 2", any_array({any_int(1), any_int(2)}).str(), "[\"1\",\"2\"]"},
      {"array of texts", any_array({any_string("a\"b"), any_string("")}).str(), "[\"a\\\"b\",\"\"]"},
      {"array skips other kinds", Pb().msg(5, Pb().varint(1, 3).msg(1, any_bool(1)).msg(2, any_int(9))).str(), "[\"true\"]"},
      {"array as varint", Pb().varint(5, 1).str(), ""},
      {"empty array", Pb().bytes(5, "").str(), "[]"},
      {"nested array", any_array({any_array({any_string("x\n")})}).str(), "[\"[\\\"x\\\\n\\\"]\"]"},
      {"kvlist in key order", any_kvlist({key_value("b", any_int(2)), key_value("a", any_string("x"))}).str(),
       "{\"a\":\"x\",\"b\":\"2\"}"},
      {"kvlist as varint", Pb().varint(6, 1).str(), ""},
      {"bytes", any_bytes("\x0a\xff").str(), "0aff"},
      {"bytes as varint", Pb().varint(7, 1).str(), ""},
      {"other fields passed over", Pb().varint(8, 1).bytes(12, "x").msg(1, Pb()).str(), ""},
      {"the first numbered 1 to 7 decides", Pb().varint(9, 1).varint(3, 4).bytes(1, "late").str(), "4"},
      {"malformed before any value", Pb().key(2, 3).varint(3, 4).str(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(render_any_value(c.value), c.text) << c.what;
}

TEST(WriteJsonString, Escapes) {
  EXPECT_EQ(write_json_string("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
  EXPECT_EQ(write_json_string("\n\r\t\b\f"), "\"\\n\\r\\t\\u0008\\u000c\"");
  // The explicit length is needed because the text begins with a zero byte; built from the literal
  // alone, the string would be empty.
  EXPECT_EQ(write_json_string(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(write_json_string("日本 é"), "\"日本 é\"");
  EXPECT_EQ(hex_lower(std::string("\x0a\xff\x00", 3)), "0aff00");
}

// Nested values render with escapes doubling at each level: the depth is
// bounded and so is the size of one value.
TEST(RenderAnyValue, NestingIsBounded) {
  // Wrapped 64 times, the "x" lies far below the depth limit, so no trace of it may appear in the
  // result.
  Pb v = any_string("x");
  for (int i = 0; i < 64; ++i) v = any_array({v});
  const std::string text = render_any_value(v.str());
  // kMaxValueDepth arrays; the ninth level down renders as the empty text.
  std::string expect = "";
  // Builds the expected text from the inside out, one array per pass: the empty text becomes [""],
  // which is then quoted and escaped inside the next pair of brackets, eight times in all.
  for (size_t level = kMaxValueDepth; level >= 1; --level) expect = std::string("[").append(write_json_string(expect)).append("]");
  EXPECT_EQ(text, expect);

  // Within the depth, quotes double their backslashes per level: a value
  // that would render to gigabytes stops at the limit, whole characters only.
  Pb q = any_string(std::string(4000, '"') + "é");
  // Seven wrappings put the string at level 8, the last one still rendered, so it is the size
  // limit that stops this value and not the depth. A quote takes 2 bytes after one level of
  // escaping, 4 after two and 128 after seven, so the 4000 quotes of a single copy would need
  // 512000 bytes, and there are 128 copies.
  for (size_t i = 1; i < kMaxValueDepth; ++i) q = any_array({q, q});
  const std::string big = render_any_value(q.str());
  EXPECT_LE(big.size(), kPayloadLimit);
  // Backing off to a whole UTF-8 character, at most four bytes long, gives up at most three bytes.
  // The lower bound therefore shows that the text is filled up to the limit and not cut early.
  EXPECT_GT(big.size(), kPayloadLimit - 4);
  // A long string inside an array is cut with it, at a whole character; on
  // its own it is as long as the body makes it.
  const std::string near(kPayloadLimit - 5, 'a');
  // The opening bracket and quote, `near`, the two bytes of "é" and the closing quote are 2 +
  // (limit - 5) + 2 + 1, just the limit, so only the closing bracket is lost. A cut value is thus
  // not valid JSON. Comparing inside EXPECT_TRUE keeps these very long strings out of a failure
  // message.
  EXPECT_TRUE(render_any_value(any_array({any_string(near + "é")}).str()) == "[\"" + near + "é\"");
  // The second "é" would end one byte past the limit, so it is dropped whole. One byte is still
  // free then, but the closing quote is not put there: after a cut nothing more is written.
  EXPECT_TRUE(render_any_value(any_array({any_string(near + "éé")}).str()) == "[\"" + near + "é");
  EXPECT_TRUE(render_any_value(any_string(near + near).str()) == near + near);
}

// Keeps the spans and discards the fault, for tests that look only at records. The body string
// dies when this returns, which is fine because the records own their text.
std::vector<SpanRecord> decode(const Pb& body) { return decode_trace_export(body.str()).spans; }

// Starts with empty and undecodable bodies, then one span with every basic field set, then a table
// of missing, mistyped and malformed fields.
TEST(DecodeTraceExport, SpansAndDefaults) {
  EXPECT_TRUE(decode_trace_export("").spans.empty());
  EXPECT_EQ(decode_trace_export("").fault, std::nullopt);
  // The first byte, 'n', is 0x6e: field 13 with wire type 6, which is malformed, so reading ends
  // before any span.
  EXPECT_TRUE(decode_trace_export("not protobuf at all").spans.empty());

  // The start time is sent as fixed64 and the end time as a varint, since either numeric kind is
  // accepted. The parent id is mostly zero bytes but ends in 1, so it counts as a real parent.
  Pb full = span(kTrace, kSpan, "chat model")
                .bytes(4, std::string("\x00\x00\x00\x00\x00\x00\x00\x01", 8))
                .fixed64(7, 1700000000000000001)
                .varint(8, 1700000000000000009)
                .msg(9, key_value("k", any_string("v")));
  auto spans = decode(export_of(Pb(), {full}));
  ASSERT_EQ(spans.size(), 1u);
  const SpanRecord& s = spans[0];
  EXPECT_EQ(s.trace_id, std::string(32, '1'));
  EXPECT_EQ(s.span_id, "2222222222222222");
  EXPECT_EQ(s.parent, "0000000000000001");
  EXPECT_EQ(s.name, "chat model");
  EXPECT_EQ(s.start, 1700000000000000001u);
  EXPECT_EQ(s.end, 1700000000000000009u);
  EXPECT_EQ(s.payload, "{\"k\":\"v\"}");
  EXPECT_FALSE(s.truncated);
  // An export whose resource has no attributes still gives a map, an empty one, so users of a
  // record may dereference the pointer without a test.
  ASSERT_NE(s.resource, nullptr);
  EXPECT_TRUE(s.resource->empty());

  struct Case {
    const char* what;
    Pb span;
    std::string expect;  // trace|span|parent|name|start|payload, or "dropped"
  };
  // Puts the compared fields on one line and spells a missing parent as "none", which cannot be
  // mistaken for hexadecimal text. The end time, the resource and the truncation mark are not part
  // of it.
  auto summary = [](const SpanRecord& r) {
    return r.trace_id + "|" + r.span_id + "|" + r.parent.value_or("none") + "|" + r.name + "|" + std::to_string(r.start) +
           "|" + r.payload;
  };
  const std::string zeros32(32, '0');
  // A span is dropped when its trace id is absent, empty or not bytes, or when its span id is
  // absent or not bytes; an empty span id is kept. The first field of a number decides, so a
  // varint trace id hides a proper one after it. An all-zero trace id is kept as zeros, while an
  // all-zero parent means no parent. In the last row, (7 << 32) + 5 keeps its low 32 bits and is
  // read as field 5, the name.
  const Case cases[] = {
      {"trace id of zeros", span(std::string(16, '\0'), kSpan), zeros32 + "|2222222222222222|none|s|0|{}"},
      {"empty trace id", span("", kSpan), "dropped"},
      {"no trace id", Pb().bytes(2, kSpan), "dropped"},
      {"trace id not bytes", Pb().varint(1, 5).bytes(2, kSpan), "dropped"},
      {"first trace id decides", Pb().varint(1, 5).bytes(1, kTrace).bytes(2, kSpan), "dropped"},
      {"no span id", Pb().bytes(1, kTrace), "dropped"},
      {"span id not bytes", Pb().bytes(1, kTrace).fixed32(2, 1), "dropped"},
      {"empty span id", span(kTrace, ""), std::string(32, '1') + "||none|s|0|{}"},
      {"parent of zero bytes", span(kTrace, kSpan).bytes(4, std::string(8, '\0')), std::string(32, '1') + "|2222222222222222|none|s|0|{}"},
      {"empty parent", span(kTrace, kSpan).bytes(4, ""), std::string(32, '1') + "|2222222222222222|none|s|0|{}"},
      {"parent not bytes", span(kTrace, kSpan).varint(4, 1), std::string(32, '1') + "|2222222222222222|none|s|0|{}"},
      {"name not UTF-8", span(kTrace, kSpan, "\xc3"), std::string(32, '1') + "|2222222222222222|none||0|{}"},
      {"start as fixed32", span(kTrace, kSpan).fixed32(7, 42), std::string(32, '1') + "|2222222222222222|none|s|42|{}"},
      {"start as bytes", span(kTrace, kSpan).bytes(7, "x"), std::string(32, '1') + "|2222222222222222|none|s|0|{}"},
      {"a group ends the span", span(kTrace, kSpan).msg(9, key_value("a", any_int(1))).key(20, 3).msg(9, key_value("b", any_int(2))),
       std::string(32, '1') + "|2222222222222222|none|s|0|{\"a\":\"1\"}"},
      {"bad varint ends the span", span(kTrace, kSpan).msg(9, key_value("a", any_int(1))).key(7, 0).raw(std::string(10, '\xff')),
       std::string(32, '1') + "|2222222222222222|none|s|0|{\"a\":\"1\"}"},
      {"field number above 2^32", Pb().bytes(1, kTrace).bytes(2, kSpan).bytes((uint64_t{7} << 32) + 5, "renamed"),
       std::string(32, '1') + "|2222222222222222|none|renamed|0|{}"},
  };
  for (const Case& c : cases) {
    auto got = decode(export_of(Pb(), {c.span}));
    if (c.expect == "dropped") {
      EXPECT_TRUE(got.empty()) << c.what;
    } else {
      // Must be the ASSERT form: going on after a wrong count would index an empty vector in the
      // next check.
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(summary(got[0]), c.expect) << c.what;
    }
  }
}

// Covers which key wins and what becomes of broken keys, values and event names when a span's
// attributes and those of its events are merged into one map.
TEST(DecodeTraceExport, AttributesAndEvents) {
  // An attribute whose key is not UTF-8 or not bytes is left out, while one whose value is absent
  // or not bytes stays with the empty text. The event key "error" + "." + "message" meets the
  // span's own "error.message" and wins, because events are folded in after the span's attributes;
  // likewise code 8 of the later event replaces 7. An absent or non-UTF-8 event name becomes
  // "event", but a name that is present and empty stays empty, which gives ".k".
  Pb s = span(kTrace, kSpan)
             .msg(9, key_value("dup", any_string("first")))
             .msg(9, key_value("error.message", any_string("span's own")))
             .msg(9, key_value("dup", any_string("second")))
             .msg(9, Pb().bytes(1, "\xff").msg(2, any_string("bad key")))
             .msg(9, Pb().varint(1, 3).msg(2, any_string("key not bytes")))
             .msg(9, Pb().bytes(1, "no value"))
             .msg(9, Pb().bytes(1, "value not bytes").varint(2, 1))
             .msg(9, key_value("list", any_kvlist({key_value("b", any_int(1)), key_value("a", any_bool(0))})))
             .msg(9, key_value("raw", any_bytes("\x0a\xff")))
             .varint(11, 5)  // an event that is not bytes
             .msg(11, event("error", {key_value("message", any_string("event's")), key_value("code", any_int(7))}))
             .msg(11, Pb().msg(3, key_value("k", any_string("unnamed"))))
             .msg(11, event("", {key_value("k", any_string("empty name"))}))
             .msg(11, Pb().bytes(2, "\xff").msg(3, key_value("k2", any_string("bad name"))))
             .msg(11, event("error", {key_value("code", any_int(8))}));
  auto spans = decode(export_of(Pb(), {s}));
  ASSERT_EQ(spans.size(), 1u);
  const AttributeMap expect = {
      {".k", "empty name"},
      {"dup", "second"},
      {"error.code", "8"},
      {"error.message", "event's"},
      {"event.k", "unnamed"},
      {"event.k2", "bad name"},
      {"list", "{\"a\":\"false\",\"b\":\"1\"}"},
      {"no value", ""},
      {"raw", "0aff"},
      {"value not bytes", ""},
  };
  EXPECT_EQ(spans[0].attributes, expect);
  // Keys stand in byte order, so ".k" comes first ('.' is below the letters). The list is already
  // JSON text and is quoted again as a string, hence its escaped quotes.
  EXPECT_EQ(spans[0].payload,
            "{\".k\":\"empty name\",\"dup\":\"second\",\"error.code\":\"8\",\"error.message\":\"event's\","
            "\"event.k\":\"unnamed\",\"event.k2\":\"bad name\",\"list\":\"{\\\"a\\\":\\\"false\\\",\\\"b\\\":\\\"1\\\"}\","
            "\"no value\":\"\",\"raw\":\"0aff\",\"value not bytes\":\"\"}");

  // Control characters in the payload.
  auto ctl = decode(export_of(Pb(), {span(kTrace, kSpan).msg(9, key_value("t", any_string("a\nb\x01")))}));
  ASSERT_EQ(ctl.size(), 1u);
  // The attribute map keeps the raw control characters; escaping happens only when the payload is
  // written.
  EXPECT_EQ(ctl[0].attributes.at("t"), "a\nb\x01");
  EXPECT_EQ(ctl[0].payload, "{\"t\":\"a\\nb\\u0001\"}");
}

// Separates the limit on the payload text from the attribute map, which keeps what the payload
// leaves out.
TEST(DecodeTraceExport, PayloadLimit) {
  const std::string long_value(300000, 'v');
  auto two = decode(export_of(Pb(), {span(kTrace, kSpan)
                                         .msg(9, key_value("a", any_string(long_value)))
                                         .msg(9, key_value("b", any_string("short")))}));
  ASSERT_EQ(two.size(), 1u);
  // When "a" is tested the text is only "{", so its 300000 bytes are written whole; "b" then finds
  // the text over the limit and is left out.
  EXPECT_TRUE(two[0].payload == "{\"a\":\"" + long_value + "\"}");
  EXPECT_TRUE(two[0].truncated);
  EXPECT_EQ(two[0].attributes.at("b"), "short");
  auto alone = decode(export_of(Pb(), {span(kTrace, kSpan).msg(9, key_value("a", any_string(long_value)))}));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_TRUE(alone[0].payload == "{\"a\":\"" + long_value + "\"}");
  // The payload is longer than the limit here too, but nothing was left out of it, and that is
  // what the mark tells, not the size.
  EXPECT_FALSE(alone[0].truncated);

  // The limit is tested before each attribute: the one that starts below it
  // is written whole and carries the payload past it.
  const std::string fits(kPayloadLimit - 20, 'w');
  auto past = decode(export_of(Pb(), {span(kTrace, kSpan)
                                          .msg(9, key_value("a", any_string(fits)))
                                          .msg(9, key_value("b", any_string(std::string(100, 'x'))))
                                          .msg(9, key_value("c", any_string("dropped")))}));
  ASSERT_EQ(past.size(), 1u);
  EXPECT_GT(past[0].payload.size(), kPayloadLimit);
  EXPECT_EQ(past[0].payload.find("\"c\""), std::string::npos);
  EXPECT_TRUE(past[0].truncated);
  EXPECT_EQ(past[0].attributes.size(), 3u);  // the attributes themselves are all kept

  // Nesting too deep marks the record too.
  Pb deep = any_string("x");
  for (int i = 0; i < 64; ++i) deep = any_array({deep});
  auto nested = decode(export_of(Pb(), {span(kTrace, kSpan).msg(9, key_value("deep", deep))}));
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_TRUE(nested[0].truncated);
  // A single attribute in the decoder renders just as it does on its own: the attribute's value is
  // level 1 in both.
  EXPECT_EQ(nested[0].attributes.at("deep"), render_any_value(deep.str()));
}

// Checks export order across scopes and resources, and that each span gets the attributes of its
// own resource.
TEST(DecodeTraceExport, ResourcesAreReadOncePerResourceSpans) {
  Pb resource_a = Pb().msg(1, key_value("gen_ai.agent.name", any_string("a"))).msg(1, key_value("n", any_int(1)));
  Pb scope = Pb().msg(2, span(kTrace, kSpan, "one")).varint(2, 1).msg(2, span(kTrace, kSpan, "two"));
  // The first entry has two scopes under one resource. A stray varint under the same field number
  // follows and is skipped. The last two entries have a resource that is not bytes and no resource
  // at all; neither may inherit the attributes of the first.
  Pb body = Pb()
                .msg(1, Pb().msg(1, resource_a).msg(2, scope).msg(2, Pb().msg(2, span(kTrace, kSpan, "three"))))
                .varint(1, 9)  // not a ResourceSpans
                .msg(1, Pb().varint(1, 3).msg(2, Pb().msg(2, span(kTrace, kSpan, "four"))))
                .msg(1, Pb().msg(2, Pb().msg(2, span(kTrace, kSpan, "five"))));
  auto spans = decode(body);
  ASSERT_EQ(spans.size(), 5u);
  std::string names;
  for (const auto& s : spans) names += s.name + " ";
  EXPECT_EQ(names, "one two three four five ");
  const AttributeMap a = {{"gen_ai.agent.name", "a"}, {"n", "1"}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*spans[static_cast<size_t>(i)].resource, a);
  // Comparing shared pointers compares addresses, so this shows one shared map and not merely
  // equal copies, even for spans from different scopes.
  EXPECT_EQ(spans[0].resource, spans[2].resource);  // one map for the whole ResourceSpans
  EXPECT_TRUE(spans[3].resource->empty());
  EXPECT_TRUE(spans[4].resource->empty());
  EXPECT_EQ(attributes_json(*spans[0].resource), "{\"gen_ai.agent.name\":\"a\",\"n\":\"1\"}");
  EXPECT_EQ(attributes_json(AttributeMap{}), "{}");
}

// A body that does not decode is told apart from one that holds nothing: the
// first malformed field of any message read, with where it begins. The spans
// read before it still come out.
TEST(DecodeTraceExport, WireFaults) {
  const Pb good_span = span(kTrace, kSpan).msg(9, key_value("k", any_string("v")));
  const std::string good = export_of(Pb().msg(1, key_value("r", any_int(1))), {good_span}).str();
  auto with_span = [](const Pb& s) { return export_of(Pb(), {s}).str(); };
  auto with_value = [&](const Pb& value) { return with_span(span(kTrace, kSpan).msg(9, key_value("a", value))); };
  // The loop below runs nine times, which puts this bad string at level 10, under a level 9 that
  // is no longer read. Its fault must therefore stay unreported.
  Pb deep = Pb().key(1, 2).raw("\x09");  // a string whose length runs past its value
  for (size_t i = 0; i <= kMaxValueDepth; ++i) deep = any_array({deep});

  // Bytes appended to `good` start a new top-level field at this offset. A fault is placed at the
  // first byte of its field's key: in "\x08\xff" the cut varint is the second byte, yet the
  // reported offset is `end`.
  const size_t end = good.size();
  struct Case {
    const char* what;
    std::string body;
    std::string bad;  // the bytes at which the fault lies (unique in the body), else
    size_t at;        // where it lies
    std::string_view fault;  // empty: none
  };
  // Cutting the tail makes several nested lengths too long, but the outermost is met first, so the
  // fault lies at byte 0. The nested rows show that offsets count from the start of the body, not
  // of the inner message. Literals such as "\x05" "ab" are split because a hex escape would
  // otherwise take the letters a and b as further digits.
  const Case cases[] = {
      {"the last 5 bytes cut", good.substr(0, end - 5), "", 0, "length past the end of its message"},
      {"a varint cut at the end", good + "\x08\xff", "", end, "varint cut short"},
      {"an eleven-byte varint", good + Pb().key(3, 0).raw(std::string(10, '\xff') + "\x01").str(), "", end,
       "varint longer than ten bytes"},
      {"field number 0", good + std::string(1, '\0'), "", end, "field number 0"},
      {"wire type 6", good + Pb().key(9, 6).str(), "", end, "unknown wire type (6 or 7)"},
      {"text", "not protobuf at all", "", 0, "unknown wire type (6 or 7)"},
      {"a group in a span", with_span(span(kTrace, kSpan).key(20, 3)), "\xa3\x01", 0,
       "group (wire type 3 or 4), which is not supported"},
      {"a value's length past its KeyValue",
       with_span(span(kTrace, kSpan).msg(9, Pb().bytes(1, "a").key(2, 2).raw("\x05" "ab"))), "\x12\x05" "ab", 0,
       "length past the end of its message"},
      {"a fixed64 cut in a value", with_value(Pb().key(4, 1).raw("1234")), "\x21" "1234", 0,
       "value past the end of its message"},
      {"wire type 7 in an array", with_value(Pb().msg(5, Pb().msg(1, Pb().key(9, 7)))), "\x4f", 0,
       "unknown wire type (6 or 7)"},
      {"a varint cut in a list's key", with_value(Pb().msg(6, Pb().msg(1, Pb().key(1, 2).raw("\x80")))), "\x0a\x80", 0,
       "varint cut short"},
      {"in an event", with_span(span(kTrace, kSpan).msg(11, Pb().bytes(2, "e").key(5, 3))), "\x2b", 0,
       "group (wire type 3 or 4), which is not supported"},
      {"in the resource", export_of(Pb().key(7, 6), {good_span}).str(), "\x3e", 0, "unknown wire type (6 or 7)"},
      {"in a scope", Pb().msg(1, Pb().msg(2, Pb().msg(2, good_span).key(4, 4))).str(), "\x24", 0,
       "group (wire type 3 or 4), which is not supported"},
      // Unknown fields are skipped, and fields that are not read are not looked into.
      {"unknown fields", with_span(span(kTrace, kSpan).varint(99, 5).bytes(100, "x").fixed32(101, 7).fixed64(102, 8)), "", 0, ""},
      {"a status that is not read", with_span(span(kTrace, kSpan).msg(15, Pb().key(1, 3))), "", 0, ""},
      {"a scope that is not read", Pb().msg(1, Pb().msg(2, Pb().msg(1, Pb().key(1, 7)).msg(2, good_span))).str(), "", 0, ""},
      {"a value below the depth read", with_value(deep), "", 0, ""},
      {"empty", "", "", 0, ""},
      {"a well-formed export", good, "", 0, ""},
  };
  for (const Case& c : cases) {
    const DecodedExport got = decode_trace_export(c.body);
    if (c.fault.empty()) {
      EXPECT_EQ(got.fault, std::nullopt) << c.what;
      continue;
    }
    size_t at = c.at;
    if (!c.bad.empty()) {
      // Finding the bytes spares each row a hand-counted offset, but it holds only if they occur
      // once; the second search fails the test when they also stand earlier or later by chance.
      at = c.body.find(c.bad);
      ASSERT_NE(at, std::string::npos) << c.what;
      ASSERT_EQ(c.body.find(c.bad, at + 1), std::string::npos) << c.what << ": the bad bytes stand twice";
    }
    EXPECT_EQ(got.fault, (WireFault{at, c.fault})) << c.what;
  }
  // What came before a fault is still read.
  EXPECT_EQ(decode_trace_export(good + "\x08\xff").spans.size(), 1u);
  EXPECT_EQ(wire_fault_text(WireFault{12, "varint cut short"}), "protobuf wire error at byte 12: varint cut short");
}

// Secrets are redacted wherever they stand: under a key that names one at any
// level of nesting, in arrays, and as a credential inside the text under any
// key, the scheme before it kept. Token counts are kept.
TEST(DecodeTraceExport, SecretsAreRedactedAtEveryLevel) {
  // The key is matched in several spellings (camel case, dotted, run together, with a suffix), and
  // "region" shows that neighbours in the same list are untouched. "sessionid" is redacted but
  // "session.id" is kept.
  const Pb resource = Pb()
                          .msg(1, key_value("deploy", any_kvlist({key_value("password", any_string("pw-1")),
                                                                  key_value("privateKey", any_string("pk-2")),
                                                                  key_value("api.key", any_string("ak-3")),
                                                                  key_value("sessionid", any_string("sid-4")),
                                                                  key_value("access_token_id", any_string("at-5")),
                                                                  key_value("region", any_string("eu"))})))
                          .msg(1, key_value("session.id", any_string("s-kept")));
  // Under "credentials" and "access_tokens" the whole list or array gives way to one marker,
  // whereas under a plain key only the inner secret does. The usage counts and "tokenizer" contain
  // "token" and must survive. "Bearers" must not pass for the scheme "Bearer". For events the
  // joined key counts, so "secret.x" is redacted because of the event's name alone.
  const Pb s =
      span(kTrace, kSpan)
          .msg(9, key_value("headers", any_kvlist({key_value("Authorization", any_string("Bearer bt-6")),
                                                   key_value("Accept", any_string("json"))})))
          .msg(9, key_value("note", any_string("Bearer bt-7.0123456789abcdef")))
          .msg(9, key_value("login", any_string("  basic b64-8.0123456789abcdef")))
          .msg(9, key_value("calls", any_array({any_kvlist({key_value("token", any_string("tk-9"))}),
                                                any_string("Basic b64-10.0123456789abcdef"),
                                                any_array({any_kvlist({key_value("X-Api-Key", any_string("xk-11"))})})})))
          .msg(9, key_value("credentials", any_kvlist({key_value("user", any_string("u-12"))})))
          .msg(9, key_value("gen_ai.usage.input_tokens", any_int(1200)))
          .msg(9, key_value("gen_ai.usage.output_tokens", any_string("345")))
          .msg(9, key_value("access_tokens", any_array({any_string("at-13")})))
          .msg(9, key_value("gen_ai.request.tokenizer", any_string("cl100k")))
          .msg(9, key_value("summary", any_string("Bearers of good news")))
          .msg(11, event("auth", {key_value("cookie", any_string("ck-14")), key_value("refreshToken", any_string("rt-15"))}))
          .msg(11, event("secret", {key_value("x", any_string("sx-16"))}));
  const DecodedExport decoded = decode_trace_export(export_of(resource, {s}).str());
  ASSERT_EQ(decoded.fault, std::nullopt);
  ASSERT_EQ(decoded.spans.size(), 1u);
  const SpanRecord& r = decoded.spans[0];
  const AttributeMap attributes = {
      {"access_tokens", "[redacted]"},
      {"auth.cookie", "[redacted]"},
      {"auth.refreshToken", "[redacted]"},
      {"calls", R"(["{\"token\":\"[redacted]\"}","Basic [redacted]","[\"{\\\"X-Api-Key\\\":\\\"[redacted]\\\"}\"]"])"},
      {"credentials", "[redacted]"},
      {"gen_ai.request.tokenizer", "cl100k"},
      {"gen_ai.usage.input_tokens", "1200"},
      {"gen_ai.usage.output_tokens", "345"},
      {"headers", R"({"Accept":"json","Authorization":"[redacted]"})"},
      {"login", "  basic [redacted]"},
      {"note", "Bearer [redacted]"},
      {"secret.x", "[redacted]"},
      {"summary", "Bearers of good news"},
  };
  EXPECT_EQ(r.attributes, attributes);
  const AttributeMap kept_resource = {
      {"deploy", R"({"access_token_id":"[redacted]","api.key":"[redacted]","password":"[redacted]",)"
                 R"("privateKey":"[redacted]","region":"eu","sessionid":"[redacted]"})"},
      {"session.id", "s-kept"},
  };
  EXPECT_EQ(*r.resource, kept_resource);
  // The payload is written from the redacted map, so it cannot show a value that the map hides.
  EXPECT_EQ(r.payload, attributes_json(attributes));
  // Redaction replaces text without counting as a cut, so the record is not marked.
  EXPECT_FALSE(r.truncated);
}

// All the text one body decodes to is held to a multiple of its size: a long
// event name folded into many keys would otherwise make gigabytes.
TEST(DecodeTraceExport, DecodedTextIsBounded) {
  // The name takes 1 MiB and stands once in each event, but every attribute of the event repeats
  // it in its key. With 200 attributes in each of four events, a body of about 4 MiB would make
  // some 800 MiB of keys.
  const std::string name(1 << 20, 'n');
  Pb e = Pb().bytes(2, name);
  for (int i = 0; i < 200; ++i) e.msg(3, key_value(std::string("k").append(std::to_string(i)), any_string("")));
  Pb s = span(kTrace, kSpan);
  // The four events are identical, so they can give at most 200 distinct keys.
  for (int i = 0; i < 4; ++i) s.msg(11, e);
  const std::string body = export_of(Pb(), {s}).str();
  auto spans = decode_trace_export(body).spans;
  ASSERT_EQ(spans.size(), 1u);
  // Counts both places where a record holds the text: the payload and the keys and values of the
  // map.
  size_t held = spans[0].payload.size();
  for (const auto& [k, v] : spans[0].attributes) held += k.size() + v.size();
  EXPECT_LE(held, decode_budget(body.size()));
  EXPECT_GT(spans[0].attributes.size(), 10u);
  // The payload limit never removes attributes from the map, so fewer than 200 here means that the
  // budget dropped some. The check above it makes sure that the budget still leaves room for a
  // fair number.
  EXPECT_LT(spans[0].attributes.size(), 200u);
  EXPECT_TRUE(spans[0].truncated);
  // Attributes are left out whole and the closing brace is still written, so a shortened payload
  // parses as JSON.
  EXPECT_TRUE(nlohmann::json::accept(spans[0].payload));
}

}  // namespace
}  // namespace gw::ledger
