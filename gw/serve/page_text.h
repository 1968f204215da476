// What every page of the local screen shares: the content policy that keeps a
// page from fetching anything from outside, and the ways text from a project
// goes into a page without ending the element it is put into.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gw::serve {

/// The content policy of every page: nothing from outside, the page's own
/// inline script and style, images only as data, requests only to the server
/// that sent the page. A meta element carries this text.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'";

/// The same policy as an HTTP header sends it: frame-ancestors added, which a
/// meta element cannot carry.
inline constexpr std::string_view kPagePolicyHeader =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
static_assert(kPagePolicyHeader.starts_with(kPagePolicy));

/// The page template with its policy element and its scripts put in: the
/// marker <!--__GANTRYWELL_POLICY__--> becomes the policy's meta element and
/// the marker /*__GANTRYWELL_SCRIPT__*/ the scripts, joined by line ends.
/// Done once per template, when the program first needs it.
std::string compose_page(std::string_view html, const std::vector<std::string_view>& scripts);

/// JSON text made safe inside a script element: every "<" written as the
/// JSON escape \u003c, which reads back as the same value.
void make_script_safe(std::string& json);

/// Style text made safe inside a style element: every "</" written "<\/",
/// which means the same in style text.
void make_style_safe(std::string& css);

/// The template with each placeholder replaced by its value, the placeholders
/// found in the template only: a placeholder text inside a value stays as it
/// is. Each placeholder is replaced where it first occurs; one missing from
/// the template is a programming fault.
std::string fill_template(std::string_view page,
                          const std::vector<std::pair<std::string_view, std::string_view>>& values);

}  // namespace gw::serve
