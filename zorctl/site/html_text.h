#pragma once

#include <string>

// Text put into an HTML document: whatever it holds (a name with "<", "&" or
// quotes), it stays text, in an element or an attribute alike. UTF-8 passes
// through unchanged.
namespace html_text {

std::string Escape(const std::string& text);

} // namespace html_text
