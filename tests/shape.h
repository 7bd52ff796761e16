// Shape checks of texts for the tests and benchmarks: POSIX extended regular expressions through
// the C library. Not std::regex: under the sanitizers GCC 12 reports uses of uninitialised memory
// inside its std::function members that are not there, and it is the slowest header to compile.
#pragma once
#include <regex.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vz::test {

namespace shape_detail {

// The groups of the leftmost match of `pattern` in `text` (0: the match itself; an unmatched group
// is empty), or nullopt. POSIX takes the longest match at the leftmost place, so a match of the whole
// text, where there is one, is the one found.
inline std::optional<std::vector<std::string>> first_match(const std::string& text, const char* pattern, bool whole) {
  regex_t re;
  if (regcomp(&re, pattern, REG_EXTENDED) != 0) throw std::invalid_argument(std::string{"bad pattern: "} + pattern);
  std::vector<regmatch_t> at(re.re_nsub + 1);
  const bool found = regexec(&re, text.c_str(), at.size(), at.data(), 0) == 0;
  regfree(&re);
  if (!found || (whole && (at[0].rm_so != 0 || static_cast<std::size_t>(at[0].rm_eo) != text.size())))
    return std::nullopt;
  std::vector<std::string> groups;
  for (const auto& m : at) groups.push_back(m.rm_so < 0 ? std::string{} : text.substr(m.rm_so, m.rm_eo - m.rm_so));
  return groups;
}

}  // namespace shape_detail

// The groups when the whole of `text` matches `pattern`, else nullopt.
inline std::optional<std::vector<std::string>> whole_match(const std::string& text, const char* pattern) {
  return shape_detail::first_match(text, pattern, true);
}

// Whether the whole of `text` matches `pattern`.
inline bool has_shape(const std::string& text, const char* pattern) { return whole_match(text, pattern).has_value(); }

// The groups of the first match of `pattern` anywhere in `text`, else nullopt.
inline std::optional<std::vector<std::string>> search_match(const std::string& text, const char* pattern) {
  return shape_detail::first_match(text, pattern, false);
}

}  // namespace vz::test
