#include "gw/core/text_file.h"

#include "gw/core/fs.h"
#include "gw/core/paths.h"

namespace gw::core {

Result<std::string> read_utf8_file(const std::filesystem::path& path, size_t max_bytes) {
  auto bytes = read_regular_file(path, false, max_bytes);
  if (!bytes) return bytes;
  if (!is_utf8(*bytes)) {
    return std::unexpected(CoreError::io_message("stream did not contain valid UTF-8").at_file(path));
  }
  return bytes;
}

}  // namespace gw::core
