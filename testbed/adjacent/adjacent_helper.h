// The one export of the helper DLLs that the adjacent plug-ins need.
#pragma once

#ifdef ADJACENT_BUILDING_HELPER
#define ADJACENT_HELPER_API extern "C" __declspec(dllexport)
#else
#define ADJACENT_HELPER_API extern "C" __declspec(dllimport)
#endif

// What every helper answers, so that a plug-in can tell it reached one.
const int AdjacentHelperAnswer = 4711;

ADJACENT_HELPER_API int adjacentHelperAnswer();
typedef int (*AdjacentHelperAnswerFunc)();
