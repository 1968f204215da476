/*
 * Pins the exact text of the JSON writer by comparing its output with literal strings: number
 * spelling, string escapes, layout and key order. Float tests also read the text back with strtod,
 * so spelling and value are both held. The string tables give bytes as hex escapes where they are
 * invisible or not valid UTF-8. A change in any expected string here is a change in what readers
 * of the output receive.
 */
#include "gw/core/json.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace gw::core {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonNumbers, Table) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    // Takes its number type from the initializer, which is why 0 and 0.0 are separate rows with
    // different texts.
    json value;
    std::string text;
  };
  // The rows fix both switches to exponent form: 0.00001 stays plain but 0.000001 is "1e-6", and
  // 1e15 is written out with ".0" but 1e16 is not. 9007199254740993 is 2^53 + 1, which would end
  // in 2 if integers passed through a double.
  const Case cases[] = {
      {0, "0"},
      {-1, "-1"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {9007199254740993ull, "9007199254740993"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {-2.0, "-2.0"},
      {0.25, "0.25"},
      {123.456, "123.456"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "1e-7"},
      {-2.5e-8, "-2.5e-8"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {123456789012345680000.0, "1.2345678901234568e20"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  // A lone number has no layout, so both styles must give the same text.
  for (const Case& c : cases) {
    EXPECT_EQ(json_compact(c.value), c.text);
    EXPECT_EQ(json_pretty(c.value), c.text);
  }
}

TEST(JsonNumbers, FloatsReadBackExactly) {
  // Includes the smallest subnormal and the smallest normal double, where digits are easily lost.
  // 72.0e14 is whole and so needs the added ".0".
  const double values[] = {0.1, 1.0 / 3, 2.0 / 3 * 1e-5, 6.02214076e23, 1e-300, 4.9406564584124654e-324,
                           2.2250738585072014e-308, 9007199254740993.0, 0.5e-4, 72.0e14};
  for (double v : values) {
    for (double s : {v, -v}) {
      std::string text = json_float_text(s);
      EXPECT_EQ(std::strtod(text.c_str(), nullptr), s) << text;
      // Without a '.' or an 'e' the text would be read as a JSON integer and lose its float type.
      EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    }
  }
}

TEST(PlainDecimal, ShortestWithoutExponent) {
  EXPECT_EQ(plain_decimal_text(1.0), "1");
  EXPECT_EQ(plain_decimal_text(100.0), "100");
  EXPECT_EQ(plain_decimal_text(0.5), "0.5");
  EXPECT_EQ(plain_decimal_text(-0.0), "-0");
  EXPECT_EQ(plain_decimal_text(-2.5), "-2.5");
  EXPECT_EQ(plain_decimal_text(1e-7), "0.0000001");
  EXPECT_EQ(plain_decimal_text(123456789012345680000.0), "123456789012345680000");
  // The shortest digits are padded with zeros; the double nearest to 1e300 is not exactly that
  // number, and its true digits are not wanted.
  EXPECT_EQ(plain_decimal_text(1e300), "1" + std::string(300, '0'));
  // The 5 stands at the 324th decimal place, hence 323 zeros before it.
  EXPECT_EQ(plain_decimal_text(5e-324), "0." + std::string(323, '0') + "5");
  for (double v : {0.1, 1.0 / 3, 6.02214076e23, 2.2250738585072014e-308, 9007199254740993.0, 1.7976931348623157e308}) {
    const std::string text = plain_decimal_text(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
  }
}

TEST(JsonStrings, Table) {
  // numeric: the form with every control character but \n, \r and \t as \u00xx,
  // when it differs from the short form.
  struct Case {
    std::string text;
    std::string json;
    std::string numeric = "";
  };
  // The last rows show how damage is counted: the cut-off sequence e6 97 is one U+FFFD, c0 af is
  // two because c0 cannot start a sequence, and the surrogate ed a0 80 is three. The row with a
  // zero byte passes its length, since a plain literal would end there.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\"\\u0008\\u000c\\n\\r\\t\""},
      {std::string("\0\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"日本語 é", "\"日本語 é\""},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "\"line\xe2\x80\xa8para\xe2\x80\xa9\""},
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
      {"\xe6\x97", "\"\xef\xbf\xbd\""},
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
    // The result is always valid JSON that reads back to the (repaired) text.
    EXPECT_NO_THROW((void)json::parse(out)) << out;
    // Starts with text already present, to show that the function appends and does not overwrite.
    std::string numeric = "[";
    append_json_string(numeric, c.text, ControlEscapes::Numeric);
    EXPECT_EQ(numeric, "[" + (c.numeric.empty() ? c.json : c.numeric));
  }
  // Object keys go through the same escaping and repair as string values.
  json keyed = {{"k\n\xff", 1}};
  EXPECT_EQ(json_compact(keyed), "{\"k\\n\xef\xbf\xbd\":1}");
}

TEST(JsonStrings, YamlFormEscapesWhatAYamlReaderBreaksOn) {
  // Escaped characters stand beside neighbours that must stay: U+0085 with U+00A0, U+2028 and
  // U+2029 with U+2014, U+FFFE and U+FFFF with U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"a: b # c", "\"a: b # c\""},
      {"\x7f\x01\b", "\"\\u007f\\u0001\\u0008\""},
      {"nel\xc2\x85 nbsp\xc2\xa0", "\"nel\\u0085 nbsp\xc2\xa0\""},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9 dash\xe2\x80\x94", "\"ls\\u2028ps\\u2029 dash\xe2\x80\x94\""},
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\"\\ufffe\\uffff\xef\xbf\xbd\""},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(yaml_quote(text), quoted) << text;
}

TEST(JsonLayout, PrettyAndCompact) {
  // A braced list becomes an object only if each entry is a pair starting with a string, so {{"z",
  // "s"}} is an object while {"z", "s"} would be an array.
  json v = {{"b", {1, 2.5, nullptr}}, {"a", json::object()}, {"c", json::array()},
            {"d", {{"y", true}, {"x", {{"z", "s"}}}}}};
  EXPECT_EQ(json_pretty(v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    null\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"x\": {\n"
            "      \"z\": \"s\"\n"
            "    },\n"
            "    \"y\": true\n"
            "  }\n"
            "}");
  EXPECT_EQ(json_compact(v), "{\"a\":{},\"b\":[1,2.5,null],\"c\":[],\"d\":{\"x\":{\"z\":\"s\"},\"y\":true}}");
  EXPECT_EQ(json_pretty(json::object()), "{}");
  EXPECT_EQ(json_pretty(json::array()), "[]");
  EXPECT_EQ(json_pretty(json::array({json::array()})), "[\n  []\n]");
}

TEST(JsonLayout, KeyOrders) {
  // Generic values sort by key bytes (upper case before lower, multi-byte last);
  // ordered values keep the order of their fields.
  json sorted;
  ordered_json ordered;
  // '_' is 0x5F and 'b' is 0x62, so "a_b" sorts before "ab"; "é" starts with 0xC3 and comes last.
  for (const char* k : {"b", "é", "a", "B", "a_b", "ab"}) {
    // The first [] turns the null value into an object.
    sorted[k] = 0;
    ordered[k] = 0;
  }
  EXPECT_EQ(json_compact(sorted), "{\"B\":0,\"a\":0,\"a_b\":0,\"ab\":0,\"b\":0,\"é\":0}");
  EXPECT_EQ(json_compact(ordered), "{\"b\":0,\"é\":0,\"a\":0,\"B\":0,\"a_b\":0,\"ab\":0}");
}

TEST(JsonLayout, AppendAtDepth) {
  std::string out = "{\n  \"data\": ";
  // At level 1 the key gets four blanks, the element six and the closing brace two. The first
  // brace gets none, as it continues the caller's line.
  append_json(out, json{{"k", {1}}}, JsonStyle::Pretty, 1);
  EXPECT_EQ(out, "{\n  \"data\": {\n    \"k\": [\n      1\n    ]\n  }");
}

}  // namespace
}  // namespace gw::core
