// Prints the project documents found under each folder given, one line each:
// folder, path, kind, bytes and declares, separated by tabs.
//
//   gw-documents-driver ROOT...
#include <cstdio>

#include "gw/engine/gate/project_documents.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const gw::engine::ProjectDocument& d : gw::engine::scan_project_documents(argv[i])) {
      std::printf("%s\t%s\t%.*s\t%llu\t%s\n", argv[i], d.path.c_str(),
                  static_cast<int>(gw::engine::document_kind_text(d.kind).size()),
                  gw::engine::document_kind_text(d.kind).data(), static_cast<unsigned long long>(d.bytes),
                  d.declares.c_str());
    }
  }
  return 0;
}
