// Markdown texts for agents built block by block: a catalogue heading followed
// by an empty line, the block's lines, and an empty line that ends the block.
#pragma once

#include <string>
#include <string_view>

#include "gw/i18n/catalog.h"

namespace gw::spec {

class MarkdownBlocks {
 public:
  /// The catalogue text under `key` and an empty line.
  void heading(std::string_view key) {
    line(i18n::lookup_message(key));
    blank();
  }
  /// A text of one or more lines; a final line feed of its own is not doubled.
  void line(std::string_view text) {
    out_ += text;
    if (!text.ends_with('\n')) out_ += '\n';
  }
  void blank() { out_ += '\n'; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace gw::spec
