// Tests of request decoding: accepted bodies, refusals with and without position, which ops write.
#include "gw/engine/ops/op_decode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gw::engine {
namespace {

// The full name list that an unknown-operation refusal ends with, in the order the message gives
// it. Three position cases append it, so adding, renaming or reordering an operation means editing
// this text too.
const std::string kAllNames =
    "`scan`, `check`, `behavior`, `templates`, `fit`, `place`, `contract`, `brief`, `found`, `emit`, "
    "`decided`, `context`, `assign`, `view`, `adopt`, `init`, `accept`, `approve`, `start`, `finish`, "
    "`tasks`, `plan`, `doctor`, `board`, `conflict`, `diverged`, `decide`, `park`, `repair`, `begin`, "
    "`stopped`, `past`, `ci`";

// Folds both outcomes into one string, so a body accepted by mistake fails the comparison as, say,
// "op scan" instead of reading an error that is not there. Because text() adds a position only
// when there is one, an expected string without "at line" also proves that the refusal carries
// none.
std::string show(const std::expected<Op, OpDecodeError>& r) {
  return r ? "op " + std::string(op_name(*r)) : "error " + r.error().text();
}

// Compares whole operations, so the defaults of fields left out of a body are checked along with
// the fields given.
TEST(OpDecode, Accepted) {
  arch::Design bare;  // template, why, about empty; src "src"; ext "ts"; no parts
  arch::Design billing = bare;
  // The body for this value writes its first part as an object and its second as the array
  // ["cart"]; the description missing there comes back as an empty string.
  billing.part = {{"billing", "takes payments"}, {"cart", ""}};
  struct Case {
    std::string body;
    Op want;
  };
  // Object members may come in any order, and an "op" nested inside another member does not count
  // as the operation. The misspelt "parts" is skipped as unknown, which leaves the design equal to
  // `bare`. Null stands for absence where the field is optional, as with the name of init and the
  // limit of past. The large numbers sit on the edges of their types: 18446744073709551615 for
  // u64, -9223372036854775808 for i64 and 4294967295 for u32.
  const std::vector<Case> cases = {
      {R"({"op":"check"})", ops::Check{}},
      {R"({"op":"check","n":1.5,"deep":[[{"a":null}]],"op2":"x"})", ops::Check{}},
      {R"({"first":{"op":"no"},"op":"scan"})", ops::Scan{}},
      {" \r\n\t{\"op\":\"scan\"}\n \t\r\n", ops::Scan{}},
      {R"(["check"])", ops::Check{}},
      {R"(["place","screen","billing"])", ops::Place{"screen", "billing"}},
      {R"({"name":"billing","op":"place","kind":"screen"})", ops::Place{"screen", "billing"}},
      {R"({"op":"contract"})", ops::Contract{""}},
      {R"(["contract"])", ops::Contract{""}},
      {R"({"op":"init","name":null})", ops::Init{}},
      {R"({"op":"init"})", ops::Init{}},
      {R"({"op":"init","name":"shop"})", ops::Init{"shop"}},
      {R"({"op":"plan","agents":3})", ops::Plan{3}},
      {R"({"op":"plan","agents":18446744073709551615})", ops::Plan{UINT64_MAX}},
      {R"({"op":"finish","id":-5})", ops::Finish{-5}},
      {R"({"op":"finish","id":-9223372036854775808})", ops::Finish{INT64_MIN}},
      {R"({"op":"decided","what":"w","why":"y","supersedes":[4294967295,0]})",
       ops::Decided{.what = "w", .why = "y", .supersedes = {4294967295u, 0}}},
      {R"(["decided","w","y",["a"],[],"api",true])",
       ops::Decided{"w", "y", {"a"}, {}, "api", true}},
      {R"({"op":"emit"})", ops::Emit{false}},
      {R"({"op":"assign","region":"api"})", ops::Assign{"api", "", false}},
      {R"({"op":"adopt","template":"clean"})", ops::Adopt{"clean", std::nullopt}},
      {R"({"op":"park"})", ops::Park{}},
      {R"({"op":"past","symbol":"f","limit":null,"path":"a.ts"})", ops::Past{"f", "a.ts", std::nullopt}},
      {R"({"op":"found","name":"n","intent":"i","design":{}})", ops::Found{"n", "i", bare}},
      {R"({"op":"found","name":"n","intent":"i","design":{"parts":[{"name":"x"}]}})", ops::Found{"n", "i", bare}},
      {R"({"op":"found","name":"n","intent":"i","design":{"part":[{"name":"billing","does":"takes payments"},["cart"]]}})",
       ops::Found{"n", "i", billing}},
      {R"(["found","n","i",["","","","src","ts"]])", ops::Found{"n", "i", bare}},
      {R"({"op":"board"})", ops::Board{}},
      {R"({"op":"board","seats":[{"region":"api","x":3},["web","Ann","","","",1.5,-2]]})",
       ops::Board{{Seat{.region = "api", .x = 3.0}, Seat{"web", "Ann", "", "", "", 1.5, -2.0}}}},
  };
  for (const Case& c : cases) {
    auto got = decode_op(c.body);
    // Must come before the dereference below, since reading the value of a refused result is
    // undefined. The streamed got.error() is evaluated only when the assertion fails, which is
    // exactly when an error exists.
    ASSERT_TRUE(got.has_value()) << c.body << " -> " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.body;
  }
}

// Covers refusals raised before any field of the operation is read, and those for text after the
// body; all of them carry a position.
TEST(OpDecode, RefusedWithPositionWhileReadingTheText) {
  struct Case {
    std::string body;
    std::string error;
  };
  // The column counts the bytes read on the current line, including the last one looked at. In the
  // duplicate case, {"op":"scan", takes 13 bytes and the second "op" four more, giving column 17.
  // A newline starts the count again, so the stray brace on the second line is at column 1. An
  // operation name is escaped again when echoed, which keeps the message on one line even if the
  // name holds a newline.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{\"op\":\"scan\"}", "expected value at line 1 column 1"},
      {R"("check")", "invalid type: string \"check\", expected internally tagged enum Op at line 1 column 7"},
      {"null", "invalid type: null, expected internally tagged enum Op at line 1 column 4"},
      {"[]", "missing field `op` at line 1 column 2"},
      {"{\n\"kind\": 1\n}", "missing field `op` at line 3 column 1"},
      {R"({"op":"scan","op":"scan"})", "duplicate field `op` at line 1 column 17"},
      {R"({"op":3})", "invalid type: integer `3`, expected an operation name at line 1 column 7"},
      {R"({"op":["scan"]})", "invalid type: sequence, expected an operation name at line 1 column 7"},
      {R"([{"op":"scan"}])", "invalid type: map, expected an operation name at line 1 column 2"},
      {R"({"op":"Check"})", "unknown variant `Check`, expected one of " + kAllNames + " at line 1 column 13"},
      {R"(["scn"])", "unknown variant `scn`, expected one of " + kAllNames + " at line 1 column 6"},
      {R"({"op":"sc\nan"})", "unknown variant `sc\\nan`, expected one of " + kAllNames + " at line 1 column 14"},
      {"{\"op\":\"scan\"} x", "trailing characters at line 1 column 15"},
      {"{\"op\":\"scan\"}\n}", "trailing characters at line 2 column 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(decode_op(c.body)), "error " + c.error) << c.body;
  }
}

TEST(OpDecode, BrokenJsonIsASyntaxErrorWithPosition) {
  // Several faults sit in the member "x", which scan does not know: skipped values must still be
  // well-formed JSON. In the two bodies with \x escapes, the backslash after each escape ends it;
  // a hex digit there would be taken into the same byte.
  const std::vector<std::string> bodies = {
      R"({"op":"scan",})",           // comma before the closing brace
      R"({"op" "scan"})",            // missing colon
      R"({"op":"scan")",             // missing brace
      "{\"op\":\"sc\x01\"}",         // control character inside a string
      "{\"op\":\"scan\",\"x\":\"\xff\"}",  // invalid UTF-8
      R"({"op":"scan","x":01})",     // malformed number
      R"({"op":"scan","x":"\q"})",   // bad escape
      R"({op:"scan"})",              // key that is not a string
  };
  for (const std::string& body : bodies) {
    auto r = decode_op(body);
    // Has to stop the test when a body is accepted, because the checks below read r.error(), which
    // is undefined on a result holding a value.
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().line, 1u) << body;
    EXPECT_GT(r.error().column, 0u) << body;
    EXPECT_EQ(r.error().message.find('\n'), std::string::npos) << r.error().message;
    // Only the phrase "syntax error" is required, so the rest of the wording may change without
    // breaking this test.
    EXPECT_NE(r.error().message.find("syntax error"), std::string::npos) << r.error().message;
  }
}

TEST(OpDecode, RefusedWithoutPositionWhileReadingTheFields) {
  struct Case {
    std::string body;
    std::string error;
  };
  // Array lengths leave out the operation name, so ["place","screen"] has length 1. When several
  // required fields are missing, the first is named: `kind` before `name`. Whole floats such as
  // 2.0 are still refused for u64. Size decides the kind of number error: 18446744073709551616 no
  // longer fits u64 and is reported as a floating point of the wrong type, while
  // 9223372036854775808 fits u64 and is reported as an integer out of range for i64. Null is
  // refused for the task of contract, although leaving that field out is accepted.
  const std::vector<Case> cases = {
      {R"(["check",1])", "invalid length 1, expected struct variant Op::Check with 0 elements"},
      {R"(["place","screen"])", "invalid length 1, expected struct variant Op::Place with 2 elements"},
      {R"(["place","a","b","c"])", "invalid length 3, expected struct variant Op::Place with 2 elements"},
      {R"(["brief"])", "invalid length 0, expected struct variant Op::Brief with 1 element"},
      {R"(["decided","w"])", "invalid length 1, expected struct variant Op::Decided with 6 elements"},
      {R"({"op":"place","kind":"k"})", "missing field `name`"},
      {R"({"op":"place"})", "missing field `kind`"},
      {R"({"op":"decided","what":"w"})", "missing field `why`"},
      {R"({"op":"place","kind":"a","name":"n","kind":"b"})", "duplicate field `kind`"},
      {R"({"op":"contract","task":null})", "invalid type: null, expected a string"},
      {R"({"op":"plan","agents":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {R"({"op":"plan","agents":1e3})", "invalid type: floating point `1000.0`, expected u64"},
      {R"({"op":"plan","agents":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"plan","agents":"3"})", "invalid type: string \"3\", expected u64"},
      {R"({"op":"stopped","limit":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"op":"finish","id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"finish","id":"7"})", "invalid type: string \"7\", expected i64"},
      {R"({"op":"decided","what":"w","why":"y","supersedes":[4294967296]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"decided","what":"w","why":"y","about":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"op":"emit","check":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"op":"emit","check":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"emit","check":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"context","paths":null})", "invalid type: null, expected a sequence"},
      {R"({"op":"context","paths":["a",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"op":"found","name":"n","intent":"i","design":"template = \"clean\""})",
       "invalid type: string \"template = \\\"clean\\\"\", expected struct Design"},
      {R"({"op":"found","name":"n","intent":"i"})", "missing field `design`"},
      {R"({"op":"found","name":"n","intent":"i","design":{"part":[{"does":"x"}]}})", "missing field `name`"},
      {R"({"op":"found","name":"n","intent":"i","design":{"part":[[]]}})",
       "invalid length 0, expected struct Part with 2 elements"},
      {R"({"op":"found","name":"n","intent":"i","design":{"why":"a","why":"b"}})", "duplicate field `why`"},
      {R"({"op":"found","name":"n","intent":"i","design":{"part":["billing"]}})",
       "invalid type: string \"billing\", expected struct Part"},
      {R"({"op":"board","seats":[{"name":"Ann"}]})", "missing field `region`"},
      {R"({"op":"board","seats":[["a","","","","",1,2,3]]})", "invalid length 8, expected struct Seat with 7 elements"},
      {R"({"op":"board","seats":[{"region":"a","x":"1"}]})", "invalid type: string \"1\", expected f64"},
      {R"({"op":"board","seats":null})", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(decode_op(c.body)), "error " + c.error) << c.body;
  }
}

// Length refusals name the variant; every name, not only those above.
TEST(OpDecode, LengthRefusalsNameEachVariant) {
  // Entry i must belong to kOpNames[i], so this list follows the same order.
  const std::string names[] = {
      "Scan",   "Check",   "Behavior", "Templates", "Fit",      "Place",   "Contract", "Brief",    "Found",
      "Emit",   "Decided", "Context",  "Assign",    "View",     "Adopt",   "Init",     "Accept",   "Approve",
      "Start",  "Finish",  "Tasks",    "Plan",      "Doctor",   "Board",   "Conflict", "Diverged", "Decide",
      "Park",   "Repair",  "Begin",    "Stopped",   "Past",     "Ci",
  };
  // Guards the loop: were kOpCount larger than this list, names[i] would read past its end.
  ASSERT_EQ(std::size(names), kOpCount);
  for (size_t i = 0; i < kOpCount; ++i) {
    // Builds the name followed by ten nulls, for example ["place",null,...]. The length has to be
    // reported even though null would also be the wrong type for a field such as kind.
    std::string body = "[\"" + std::string(kOpNames[i]) + "\"";
    for (int extra = 0; extra < 10; ++extra) body += ",null";
    body += "]";
    auto r = decode_op(body);
    ASSERT_FALSE(r.has_value()) << body;
    // The prefix stops before the element count, which is therefore not checked here. Its closing
    // " with " keeps Decide from matching a message about Decided.
    EXPECT_TRUE(r.error().message.starts_with("invalid length 10, expected struct variant Op::" + names[i] + " with "))
        << r.error().message;
  }
}

// A field error stops reading before the rest of the body is looked at.
TEST(OpDecode, FieldErrorsComeBeforeTrailingCharacters) {
  // The body has two faults, and the expected text has no position, as it would if the stray x had
  // been reported.
  EXPECT_EQ(show(decode_op(R"({"op":"place"} x)")), "error missing field `kind`");
}

TEST(OpDecode, NestingIsLimitedTo127Levels) {
  // Builds a body exactly `levels` deep: nested(127) is the object plus 126 arrays inside it.
  auto nested = [](int levels) {
    // The document is the first level; the held-back member adds the rest.
    return R"({"op":"scan","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(show(decode_op(nested(127))), "op scan");
  auto deep = decode_op(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  // The text up to and including "x": is 17 bytes long. The object is level 1, so the 127th
  // bracket opens level 128, and reading stops on it at column 144.
  EXPECT_EQ(deep.error().column, 17u + 127u);
  // Levels count inside values that the operation skips, and in the array form.
  EXPECT_EQ(decode_op("[\"check\"," + std::string(127, '[') + std::string(127, ']') + "]").error().message,
            "recursion limit exceeded");
}

// Every operation decodes from its shortest object, and its name comes back.
TEST(OpDecode, EveryOperationFromItsShortestObject) {
  // The required fields of each operation that has some, with the smallest values that decode. An
  // operation not listed must decode from its name alone, so a new one with a required field needs
  // an entry here.
  const std::vector<std::pair<std::string, std::string>> required = {
      {"place", R"("kind":"k","name":"n")"},
      {"brief", R"("intent":"i")"},
      {"found", R"("name":"n","intent":"i","design":{})"},
      {"decided", R"("what":"w","why":"y")"},
      {"context", R"("paths":[])"},
      {"assign", R"("region":"r")"},
      {"adopt", R"("template":"clean")"},
      {"start", R"("task":"t")"},
      {"finish", R"("id":1)"},
      {"conflict", R"("a":"main","b":"topic")"},
      {"past", R"("symbol":"f")"},
  };
  for (size_t i = 0; i < kOpCount; ++i) {
    std::string name(kOpNames[i]);
    std::string body = R"({"op":")" + name + "\"";
    for (const auto& [op, fields] : required) {
      // Without a match nothing is appended, and scan stays {"op":"scan"}.
      if (op == name) body += "," + fields;
    }
    body += "}";
    auto got = decode_op(body);
    ASSERT_TRUE(got.has_value()) << body << " -> " << got.error().text();
    // Ties the order of kOpNames to the index of the decoded alternative; reordering one without
    // the other fails here.
    EXPECT_EQ(got->index(), i) << body;
    EXPECT_EQ(op_name(*got), name);
  }
}

// Goes through decode_op rather than building operations by hand, so defaults and nulls reach
// op_writes as they would from a request.
TEST(OpWrites, ByOperationAndFields) {
  struct Case {
    std::string body;
    bool writes;
  };
  // For some operations the fields decide: emit writes unless check is true, assign writes when
  // ticket is true, and decide writes once dismiss or unmute has a value. A null dismiss counts as
  // not given.
  const std::vector<Case> cases = {
      {R"({"op":"scan","check":false})", false},
      {R"({"op":"check"})", false},
      {R"({"op":"assign","region":"api"})", false},
      {R"({"op":"assign","region":"api","ticket":true})", true},
      {R"({"op":"emit"})", true},
      {R"({"op":"emit","check":true})", false},
      {R"({"op":"decide"})", false},
      {R"({"op":"decide","dismiss":null})", false},
      {R"({"op":"decide","unmute":"cause"})", true},
      {R"({"op":"decide","dismiss":"cause"})", true},
      {R"({"op":"ci","base":"main"})", false},
      {R"({"op":"context","paths":["a"]})", false},
      {R"({"op":"plan"})", false},
      {R"({"op":"stopped"})", false},
      {R"({"op":"approve"})", true},
      {R"({"op":"accept"})", true},
      {R"({"op":"board"})", true},
      {R"({"op":"park"})", true},
      {R"({"op":"repair"})", true},
      {R"({"op":"begin"})", true},
      {R"({"op":"finish","id":-3})", true},
      {R"({"op":"init"})", true},
  };
  for (const Case& c : cases) {
    auto op = decode_op(c.body);
    ASSERT_TRUE(op.has_value()) << c.body;
    EXPECT_EQ(op_writes(*op), c.writes) << c.body;
  }
}

}  // namespace
}  // namespace gw::engine
