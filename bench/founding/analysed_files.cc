// Prints the repository-relative paths of the files the analysis of a tree
// reads, in file-id order, one a line: the list init groups.
//
//   gw-analysed-files ROOT
#include <cstdio>
#include <string_view>

#include "gw/look/analysis.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gw-analysed-files ROOT\n");
    return 2;
  }
  gw::look::RepoAnalysis analysis = gw::look::analyze_uncached(argv[1]);
  analysis.extraction.files.for_each([](gw::core::FileId, std::string_view path) {
    std::fwrite(path.data(), 1, path.size(), stdout);
    std::fputc('\n', stdout);
  });
  return 0;
}
