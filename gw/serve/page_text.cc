/*
 * Turns HTML templates into finished pages and escapes text for use inside them. compose_page
 * wraps the policy in a meta element, joins the scripts and leaves the substitution to
 * fill_template, which copies the template into a new string in one forward pass. The two escaping
 * functions change their argument in place through replace_all. Since fill_template inserts values
 * unchanged, escaping has to come before it.
 */
#include "gw/serve/page_text.h"

#include <algorithm>
#include <stdexcept>

namespace gw::serve {
namespace {

constexpr std::string_view kPolicyMarker = "<!--__GANTRYWELL_POLICY__-->";
constexpr std::string_view kScriptMarker = "/*__GANTRYWELL_SCRIPT__*/";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  // A hit moves at past the non-empty marker, so zero here means no match and text stays
  // untouched.
  if (at == 0) return;
  out.append(text, at);
  text = std::move(out);
}

}  // namespace

std::string compose_page(std::string_view html, const std::vector<std::string_view>& scripts) {
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  meta += kPagePolicy;
  meta += "\">";
  std::string joined;
  for (std::string_view s : scripts) {
    if (!joined.empty()) joined += '\n';
    joined += s;
  }
  return fill_template(html, {{kPolicyMarker, meta}, {kScriptMarker, joined}});
}

void make_script_safe(std::string& json) { replace_all(json, "<", "\\u003c"); }

void make_style_safe(std::string& css) { replace_all(css, "</", "<\\/"); }

std::string fill_template(std::string_view page,
                          const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  struct Hit {
    size_t at;
    size_t length;
    std::string_view value;
  };
  std::vector<Hit> hits;
  size_t size = page.size();
  for (const auto& [placeholder, value] : values) {
    size_t at = page.find(placeholder);
    if (at == std::string_view::npos) throw std::logic_error("page template lacks a placeholder");
    hits.push_back({at, placeholder.size(), value});
    size += value.size();
  }
  // Values may come in any order, but the copy below only moves forward: with [A] at 3 and [B] at
  // 13, [A] must be handled first even when listed second.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at < b.at; });
  std::string out;
  out.reserve(size);
  size_t from = 0;
  for (const Hit& h : hits) {
    out.append(page.substr(from, h.at - from));
    out.append(h.value);
    from = h.at + h.length;
  }
  out.append(page.substr(from));
  return out;
}

}  // namespace gw::serve
