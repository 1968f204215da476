/*
 * Builds the main screen as one HTML string and can store it in a file. screen_page turns the
 * folder's view into JSON, joins the built-in sheets, the font rule and the project's sheet, and
 * puts both texts into the template. Each text is escaped for its element once it is complete and
 * before fill_template gets it. Only the template and the built-in sheets outlive a call.
 */
#include "gw/serve/screen_page.h"

#include "gw/core/fs.h"
#include "gw/core/text_file.h"
#include "gw/engine/files/project_files.h"
#include "gw/engine/view/view.h"
#include "gw/engine/view/view_json.h"
#include "gw/serve/page_text.h"
#include "gw/serve/screen_assets.h"

namespace gw::serve {

const std::string& screen_template() {
  static const std::string page = compose_page(assets::screen_html, {assets::screen_js, assets::team_js});
  return page;
}

const std::string& screen_sheets() {
  static const std::string sheets = [] {
    std::string s(assets::theme_css);
    s += '\n';
    s += assets::field_css;
    s += '\n';
    s += assets::dark_css;
    return s;
  }();
  return sheets;
}

std::string language_font_rule(i18n::Language lang) {
  std::string rule = ":root { --font-lang: ";
  // The enum value is the index, so the order of i18n::Language and of languages() must agree.
  rule += i18n::languages()[static_cast<size_t>(lang)].font_stack;
  rule +=
      "; }\n"
      "body, .hero-copy, .plain-steps strong, .decision-body p, .panel-note, .impact-summary p, "
      ".hotspot-row .file-detail, .deviation-row p { font-family: Arial, var(--font-lang), sans-serif; }\n"
      "h1, h2, h3, .mr-value, .metric-value, .impact-summary strong { font-family: Arial, var(--font-lang), "
      "sans-serif; }\n";
  return rule;
}

core::Result<std::string> screen_page(const std::filesystem::path& root) {
  auto view = engine::view_op(root);
  if (!view) return std::unexpected(std::move(view.error()));
  std::string json;
  json.reserve(128);
  if (auto written = engine::write_view_json(*view, json); !written) {
    return std::unexpected(core::CoreError::parse("cannot build view data: " + written.error().detail_text()));
  }
  make_script_safe(json);

  // The project's own sheet is optional: missing, unreadable, too large, not
  // UTF-8 or a link out of the project, the page is built without it.
  std::string theme =
      core::read_project_text(engine::data_dir(root) / "theme.css", kMaxProjectThemeBytes).value_or("");

  // Of rules with equal weight the later wins, so the font rule overrides the built-in sheets and
  // the project's sheet, put last, overrides both.
  std::string css = screen_sheets();
  css += '\n';
  css += language_font_rule(i18n::current_language());
  css += '\n';
  css += theme;
  // Runs on the joined text so that the project's sheet is covered too: a "</style>" in it becomes
  // "<\/style>" and cannot end the element.
  make_style_safe(css);

  return fill_template(screen_template(), {{kStylePlaceholder, css}, {kDataPlaceholder, json}});
}

core::Result<std::filesystem::path> write_screen_file(const std::filesystem::path& root,
                                                      const std::filesystem::path& out) {
  auto page = screen_page(root);
  if (!page) return std::unexpected(std::move(page.error()));
  if (auto written = core::write_file_atomic(out, *page); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return out;
}

}  // namespace gw::serve
