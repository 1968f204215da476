/*
 * Lends out tree-sitter parsers and parses text with them. A surface language is mapped to a
 * grammar, borrow() makes that grammar's parser on first use and lends it, and parse_text() runs
 * it. Wrong use or an unfit grammar ends the process through fault(), while unfit text only gives
 * null.
 */
#include "gw/extract/parsers.h"

#include <tree_sitter/api.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "gw/core/paths.h"

extern "C" {
// C linkage keeps these names unmangled, as the grammar libraries define them.
const TSLanguage* tree_sitter_typescript();
const TSLanguage* tree_sitter_tsx();
const TSLanguage* tree_sitter_rust();
const TSLanguage* tree_sitter_python();
}

namespace gw::extract {

namespace {

[[noreturn]] void fault(const char* what, unsigned value) {
  std::fprintf(stderr, "%s %u\n", what, value);
  std::abort();
}

}  // namespace

const TSLanguage* grammar_language(Grammar grammar) {
  switch (grammar) {
    case Grammar::TypeScript:
      return tree_sitter_typescript();
    case Grammar::Tsx:
      return tree_sitter_tsx();
    case Grammar::Rust:
      return tree_sitter_rust();
    case Grammar::Python:
      return tree_sitter_python();
  }
  fault("unknown grammar", static_cast<unsigned>(grammar));
}

TSParser* init_thread_parser(Grammar grammar) {
  const TSLanguage* language = grammar_language(grammar);
  uint32_t abi = ts_language_abi_version(language);
  // Checked before a parser is made, so the message can name the version found.
  if (abi < 13 || abi > 15) fault("failed to load tree-sitter grammar", abi);
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, language)) fault("failed to load tree-sitter grammar", abi);
  return parser;
}

// Slots of grammars never borrowed are still null.
ParserSet::~ParserSet() {
  for (TSParser* p : parsers_) {
    if (p != nullptr) ts_parser_delete(p);
  }
}

ParserSet::Lease ParserSet::borrow(Grammar grammar) {
  auto i = static_cast<size_t>(grammar);
  if (i >= kGrammarCount) fault("unknown grammar", static_cast<unsigned>(i));
  // A plain bool is enough, because a set stays on one thread.
  if (busy_[i]) fault("tree-sitter parser borrowed twice on one thread, grammar", static_cast<unsigned>(i));
  if (parsers_[i] == nullptr) parsers_[i] = init_thread_parser(grammar);
  busy_[i] = true;
  return Lease(parsers_[i], &busy_[i]);
}

// The caller owns the tree and frees it with ts_tree_delete.
TSTree* parse_text(TSParser* parser, std::string_view text, const TSTree* old_tree) {
  // The size test guards the cast below: 4294967296 bytes would wrap to 0.
  if (text.size() > std::numeric_limits<uint32_t>::max() || !core::is_utf8(text)) return nullptr;
  TSTree* tree = ts_parser_parse_string_encoding(parser, old_tree, text.data(), static_cast<uint32_t>(text.size()),
                                                 TSInputEncodingUTF8);
  // Without a reset, the next parse could resume the one that stopped.
  if (tree == nullptr) ts_parser_reset(parser);
  return tree;
}

ParserSet& import_parsers() {
  thread_local ParserSet set;
  return set;
}

ParserSet& surface_parsers() {
  thread_local ParserSet set;
  return set;
}

Grammar surface_grammar(SurfaceLanguage lang) {
  switch (lang) {
    case SurfaceLanguage::Python:
      return Grammar::Python;
    case SurfaceLanguage::TypeScript:
      return Grammar::TypeScript;
    case SurfaceLanguage::Tsx:
      return Grammar::Tsx;
    case SurfaceLanguage::Rust:
      return Grammar::Rust;
    // Leaves the switch for the fault below.
    case SurfaceLanguage::None:
      break;
  }
  fault("no grammar for surface language", static_cast<unsigned>(lang));
}

ParserSet::Lease thread_surface_parser(SurfaceLanguage lang) {
  return surface_parsers().borrow(surface_grammar(lang));
}

}  // namespace gw::extract
