// Alternating rounds, medians and the two printed tables.
#include "measure.h"

#include <windows.h>
#include <stdio.h>

#include <algorithm>

double benchNow()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

static double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Round i of one path paired with round i of the other; not ok when the
// counts differ or a time is not positive.
static Comparison compareRounds(const std::vector<double> &library, const std::vector<double> &bare)
{
    Comparison result = {false, 0, 0, 0, 0, 0};
    if (library.empty() || library.size() != bare.size())
        return result;
    std::vector<double> ratios;
    for (size_t round = 0; round < library.size(); round++) {
        if (library[round] <= 0 || bare[round] <= 0)
            return result;
        ratios.push_back(library[round] / bare[round]);
    }
    result.ok = true;
    result.library = median(library);
    result.bare = median(bare);
    result.ratio = median(ratios);
    result.lowest = *std::min_element(ratios.begin(), ratios.end());
    result.highest = *std::max_element(ratios.begin(), ratios.end());
    return result;
}

Comparison compareAlternating(int rounds, const TimedRun &library, const TimedRun &bare)
{
    // The unmeasured first call warms the file cache, the heap and the code,
    // library first as in round 0; round 1 and every odd one go bare first.
    int calls = 0;
    return compareShared(rounds, [&](double *libraryTime, double *bareTime) {
        bool bareFirst = calls > 0 && (calls - 1) % 2 == 1;
        calls++;
        if (bareFirst) {
            *bareTime = bare();
            *libraryTime = library();
        } else {
            *libraryTime = library();
            *bareTime = bare();
        }
        return *libraryTime >= 0 && *bareTime >= 0;
    });
}

Comparison compareShared(int rounds, const SharedRound &round)
{
    double library, bare;
    if (!round(&library, &bare))
        return Comparison{false, 0, 0, 0, 0, 0};
    std::vector<double> libraryTimes, bareTimes;
    for (int i = 0; i < rounds; i++) {
        if (!round(&library, &bare))
            return Comparison{false, 0, 0, 0, 0, 0};
        libraryTimes.push_back(library);
        bareTimes.push_back(bare);
    }
    return compareRounds(libraryTimes, bareTimes);
}

double medianOf(int rounds, const TimedRun &run)
{
    if (run() < 0)
        return -1;
    std::vector<double> times;
    for (int round = 0; round < rounds; round++) {
        double seconds = run();
        if (seconds < 0)
            return -1;
        times.push_back(seconds);
    }
    return median(times);
}

std::string formatFigure(double value, const char *unitName)
{
    char text[64];
    if (value >= 100)
        snprintf(text, sizeof text, "%.0f %s", value, unitName);
    else if (value >= 10)
        snprintf(text, sizeof text, "%.1f %s", value, unitName);
    else
        snprintf(text, sizeof text, "%.2f %s", value, unitName);
    return text;
}

ItemRow unmeasuredRow(const char *item, GoalKind kind, double goal, const char *note)
{
    ItemRow row;
    row.item = item;
    row.ratio = -1;
    row.lowest = -1;
    row.highest = -1;
    row.kind = kind;
    row.goal = goal;
    row.note = note;
    return row;
}

ItemRow comparisonRow(const char *item, const Comparison &comparison, double units, double scale,
                      const char *unitName, GoalKind kind, double goal)
{
    if (!comparison.ok)
        return unmeasuredRow(item, kind, goal, "the library path failed");
    ItemRow row = unmeasuredRow(item, kind, goal, "");
    if (kind == ThroughputAtLeast) {
        row.library = formatFigure(units / comparison.library / scale, unitName);
        row.bare = formatFigure(units / comparison.bare / scale, unitName);
        row.ratio = 1 / comparison.ratio;
        row.lowest = 1 / comparison.highest;
        row.highest = 1 / comparison.lowest;
    } else {
        row.library = formatFigure(comparison.library / units / scale, unitName);
        row.bare = formatFigure(comparison.bare / units / scale, unitName);
        row.ratio = comparison.ratio;
        row.lowest = comparison.lowest;
        row.highest = comparison.highest;
    }
    return row;
}

void printItemTable(const std::vector<ItemRow> &rows)
{
    printf("| item | library | bare | ratio | spread | goal | met |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (const ItemRow &row : rows) {
        const char *goalSign = row.kind == TimeAtMost ? "<=" : ">=";
        if (row.ratio < 0) {
            printf("| %s | - | - | - | - | %s %.2f | not measured: %s |\n", row.item.c_str(), goalSign, row.goal,
                   row.note.c_str());
            continue;
        }
        bool met = row.kind == TimeAtMost ? row.ratio <= row.goal : row.ratio >= row.goal;
        printf("| %s | %s | %s | %.3f | %.3f-%.3f | %s %.2f | %s |\n", row.item.c_str(), row.library.c_str(),
               row.bare.c_str(), row.ratio, row.lowest, row.highest, goalSign, row.goal, met ? "yes" : "no");
    }
    fflush(stdout);
}

void printCostTable(const std::vector<CostRow> &rows)
{
    printf("| platform cost | figure |\n");
    printf("|---|---|\n");
    for (const CostRow &row : rows)
        printf("| %s | %s |\n", row.cost.c_str(), row.figure.c_str());
    fflush(stdout);
}
