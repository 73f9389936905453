// Lists of numbers on the command line: "1,2,5", "1-8" or both mixed
// ("1-3,7"). Camera addresses (ptzctl's --address, ptzd's --cameras) and a
// dome's preset numbers are read the same way, with the same messages.
#pragma once

#include <string_view>
#include <vector>

#include "cli/parsed.hpp"
#include "host/addresses.hpp"

namespace cli {

// What a list holds, for its range and its messages.
struct NumberKind {
  std::string_view one;   // "camera": "names camera 3 twice"
  std::string_view many;  // "camera addresses": "is not a list of camera addresses from 1 to 100"
  int first = 0;
  int last = 0;
};

inline constexpr NumberKind CAMERA_ADDRESSES{
    "camera", "camera addresses", vazedada::host::FIRST_ADDRESS, vazedada::host::LAST_ADDRESS};

// Each number of `text` once, in the order written. Refused with
// "'TEXT' WHY": not a list of numbers in range, a range written backwards
// ("5-2"), a number named twice.
Parsed<std::vector<int>> parse_number_list(std::string_view text, const NumberKind& kind);

// A list of camera addresses as an option: a bad one ends the program with
// "TOOL: OPTION: 'TEXT' WHY" (exit 2).
std::vector<int> address_list_option(std::string_view tool, std::string_view option,
                                     std::string_view text);

}  // namespace cli
