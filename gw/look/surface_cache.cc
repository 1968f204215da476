#include "gw/look/surface_cache.h"

#include <oneapi/tbb/parallel_for.h>

#include <optional>
#include <string>

#include "gw/core/digest.h"
#include "gw/extract/lang.h"
#include "gw/extract/surface_pack.h"
#include "gw/store/memo.h"

namespace gw::look {

namespace {

// The newest surfaces kept; older ones give way, so that a long agent session
// with many versions of its files does not grow the database without end.
constexpr size_t kKeptSurfaces = 4096;

std::string memo_kind() { return "surface/" + std::string(extract::kSurfaceVersion); }

// The language byte and the digest of the content: all that file_surface reads.
std::string surface_key(const SurfaceText& t) {
  std::string key(1, static_cast<char>(extract::surface_language(t.path)));
  key += core::digest_bytes(core::blake3(t.content));
  return key;
}

}  // namespace

std::vector<extract::FileSurface> surfaces_of(const std::filesystem::path& root, const std::vector<SurfaceText>& texts) {
  std::vector<extract::FileSurface> out(texts.size());
  if (texts.empty()) return out;
  std::vector<std::string> keys(texts.size());
  tbb::parallel_for(size_t{0}, texts.size(), [&](size_t i) { keys[i] = surface_key(texts[i]); });

  const std::string kind = memo_kind();
  auto db = store::open_store(root);
  std::vector<char> found(texts.size(), 0);
  if (db) {
    std::vector<std::optional<std::string>> kept = store::memo_get_many(*db, kind, keys);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!kept[i]) continue;
      if (auto s = extract::unpack_surface(*kept[i])) {
        out[i] = std::move(*s);
        found[i] = 1;
      }
    }
  }
  tbb::parallel_for(size_t{0}, texts.size(), [&](size_t i) {
    if (!found[i]) out[i] = extract::file_surface(texts[i].path, texts[i].content);
  });
  if (db) {
    std::vector<std::pair<std::string, std::string>> fresh;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!found[i]) fresh.emplace_back(std::move(keys[i]), extract::pack_surface(out[i]));
    }
    store::memo_put(*db, kind, fresh, kKeptSurfaces);
  }
  return out;
}

}  // namespace gw::look
