// ptzd beside the floor service in one run: the same clients, the same
// requests, batches interleaved, medians of the batches. Each figure is
// printed with its goal and whether it was met.
#pragma once

#include <string>
#include <vector>

#include "served.hpp"

namespace ptzd_bench {

struct Row {
  std::string measure;
  std::string ptzd;
  std::string floor;
  std::string goal;
  bool met = false;
  bool has_goal = true;
};

// Runs every comparison, or only the one named (latency, cpu, syscalls,
// clients, idle, floods), and prints the table; false when a service did
// not start.
bool compare(const std::string& only = "");

// The loads (ptzd_loads.cpp): 200 kept-alive clients at once; 10,000 idle
// connections while a user is served; a fresh ptzd's latency before and
// after floods of digest challenges and signed ONVIF requests.
void many_clients(Served& ptzd, Served& floor, std::vector<Row>& rows);
void idle_connections(Served& ptzd, Served& floor, std::vector<Row>& rows);
bool after_floods(std::vector<Row>& rows);

// A number with `decimals` places and its unit.
std::string figure(double value, int decimals, const std::string& unit = "");

}  // namespace ptzd_bench
