// The table that finds a window's wrap by its handle, against a plain map:
// entries set, replaced and removed in a random order over enough windows
// that their runs meet, tombstones taken again by later entries, and the
// table grown and rebuilt on the way. Every window's find must answer what
// the map holds, looked at every 997 steps.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdint.h>

#include <map>
#include <random>

#include "guard/wrap_table.h"

namespace {

HWND windowNumber(uint32_t n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000 + 4 * n)); }
WindowWrap *wrapNumber(uint32_t n) { return reinterpret_cast<WindowWrap *>(static_cast<uintptr_t>(0x7000000 + 16 * n)); }

TEST(WrapTable, FindsWhatWasLastSetThroughRemovesAndReuses)
{
    const uint32_t Windows = 600;
    std::map<HWND, WindowWrap *> model;
    std::mt19937 random(11);
    for (int step = 0; step < 200000; step++) {
        HWND window = windowNumber(random() % Windows);
        WindowWrap *wrap = wrapNumber(random() % 8 + 1);
        switch (random() % 3) {
        case 0:
        case 1:
            ASSERT_TRUE(wrapTableSet(window, wrap));
            model[window] = wrap;
            break;
        default: {
            // Only the window's own wrap is forgotten; another one stays.
            WindowWrap *named = random() % 4 ? (model.count(window) ? model[window] : wrap) : wrap;
            wrapTableRemove(window, named);
            auto found = model.find(window);
            if (found != model.end() && found->second == named)
                model.erase(found);
        }
        }
        if (step % 997 == 0)
            for (uint32_t n = 0; n < Windows; n++) {
                auto found = model.find(windowNumber(n));
                ASSERT_EQ(wrapTableFind(windowNumber(n)), found == model.end() ? nullptr : found->second)
                    << "window " << n << " after step " << step;
            }
    }
    for (auto &entry : model)
        wrapTableRemove(entry.first, entry.second);
    for (uint32_t n = 0; n < Windows; n++)
        EXPECT_EQ(wrapTableFind(windowNumber(n)), nullptr);
}

} // namespace
