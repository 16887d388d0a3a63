// The benchmark's items, each appending its row to the item table and the
// platform costs it meets on the way to the cost table.
#pragma once
#include <string>
#include <vector>

#include "measure.h"

// Rounds of every comparison: alternating, medians quoted.
const int BenchRounds = 7;

void benchRequests(std::vector<ItemRow> *items, std::vector<CostRow> *costs);
void benchDiscovery(const std::string &workFolder, std::vector<ItemRow> *items);
void benchWindows(std::vector<ItemRow> *items);
void benchFiles(const std::string &workFolder, std::vector<ItemRow> *items, std::vector<CostRow> *costs);
