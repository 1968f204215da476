// Tree-sitter parsers kept per thread, one per grammar, created on first use.
//
// A ParserSet belongs to one thread: hold it `thread_local` and never share it.
// Each kind of work keeps its own set (import extraction has one, public
// surfaces another), so a thread may hold the parsers of two sets at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gw/extract/lang.h"

struct TSLanguage;
struct TSParser;
struct TSTree;

namespace gw::extract {

enum class Grammar : uint8_t { TypeScript = 0, Tsx = 1, Rust = 2, Python = 3 };
inline constexpr size_t kGrammarCount = 4;

/// The compiled grammar, linked into the program.
const TSLanguage* grammar_language(Grammar grammar);

/// A new parser set to `grammar`. A grammar whose ABI version lies outside
/// 13..15 is a build fault: the process stops with "failed to load tree-sitter
/// grammar" and the version found.
TSParser* init_thread_parser(Grammar grammar);

class ParserSet {
 public:
  /// Exclusive use of one parser of the set, returned when the lease ends.
  class Lease {
   public:
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { *busy_ = false; }
    TSParser* get() const { return parser_; }

   private:
    friend class ParserSet;
    Lease(TSParser* parser, bool* busy) : parser_(parser), busy_(busy) {}
    TSParser* parser_;
    bool* busy_;
  };

  ParserSet() = default;
  ParserSet(const ParserSet&) = delete;
  ParserSet& operator=(const ParserSet&) = delete;
  ~ParserSet();

  /// The set's parser for `grammar`, created on first use. Borrowing a parser
  /// that is already lent out is a programming fault and stops the process.
  Lease borrow(Grammar grammar);

 private:
  std::array<TSParser*, kGrammarCount> parsers_{};
  std::array<bool, kGrammarCount> busy_{};
};

/// The tree of `text` parsed with `parser`: from scratch, or reusing what an
/// edited `old_tree` of an earlier text still holds. Null when the text is
/// longer than tree-sitter's 32-bit lengths, is not UTF-8, or the parser gives
/// no tree (the parser is then reset for its next use).
TSTree* parse_text(TSParser* parser, std::string_view text, const TSTree* old_tree = nullptr);

/// The calling thread's parser set for import extraction.
ParserSet& import_parsers();

/// The calling thread's parser set for public surfaces and function shapes.
ParserSet& surface_parsers();

/// The grammar that reads a surface language; `lang` must not be None.
Grammar surface_grammar(SurfaceLanguage lang);

/// The calling thread's surface parser for `lang` (not None), lent for one parse.
ParserSet::Lease thread_surface_parser(SurfaceLanguage lang);

}  // namespace gw::extract
