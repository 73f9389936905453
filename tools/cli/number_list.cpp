/*
 * Walks the text one comma-separated item at a time, reads each item as a range whose two ends may
 * be the same number, and gathers the numbers in the order written. The first fault ends the walk
 * with a refusal that quotes the whole text. The address option runs this walk over the camera
 * range and turns a refusal into a usage error.
 */
#include "cli/number_list.hpp"

#include <set>
#include <string>

#include "cli/cli.hpp"

namespace cli {

Parsed<std::vector<int>> parse_number_list(std::string_view text, const NumberKind& kind) {
  const auto refuse = [text](std::string_view why) {
    std::string message = "'";
    message += text;
    message += "' ";
    message += why;
    return Parsed<std::vector<int>>::refused(std::move(message));
  };
  std::vector<int> numbers;
  std::set<int> seen;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    // From the second character: "-5" is one (refused) number, not a range.
    const std::size_t dash = item.find('-', 1);
    // "1-3" splits into "1" and "3", while "7" serves as both ends, 7 to 7. An empty item, as in
    // "1,,2" or after a last comma, becomes empty text, which parse_integer refuses.
    const std::string_view first_text = item.substr(0, dash);
    const std::string_view last_text =
        dash == std::string_view::npos ? first_text : item.substr(dash + 1);
    const auto first = parse_integer(first_text, kind.first, kind.last);
    const auto last = parse_integer(last_text, kind.first, kind.last);
    if (!first || !last) {
      std::string why = "is not a list of ";
      why += kind.many;
      why += " from " + std::to_string(kind.first) + " to " + std::to_string(kind.last) +
             " (N, N,M,... or N-M)";
      return refuse(why);
    }
    if (*last < *first) {
      std::string why = "has the range ";
      why += item;
      why += " backwards";
      return refuse(why);
    }
    for (auto number = *first; number <= *last; ++number) {
      // The set finds repeats across items while the vector keeps the order: "1-3,2" is refused
      // when its second 2 is not inserted.
      if (!seen.insert(static_cast<int>(number)).second) {
        std::string why = "names ";
        why += kind.one;
        why += " " + std::to_string(number) + " twice";
        return refuse(why);
      }
      numbers.push_back(static_cast<int>(number));
    }
    if (comma == std::string_view::npos) {
      return {std::move(numbers), {}};
    }
    start = comma + 1;
  }
}

std::vector<int> address_list_option(std::string_view tool, std::string_view option,
                                     std::string_view text) {
  auto addresses = parse_number_list(text, CAMERA_ADDRESSES);
  if (!addresses) {
    std::string message(option);
    message += ": ";
    message += addresses.error;
    usage_error(tool, message);
  }
  return std::move(*addresses.value);
}

}  // namespace cli
