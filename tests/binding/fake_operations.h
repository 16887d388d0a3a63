// Operations that stand in for the library's, for the stub table test: each
// records its name and arguments and returns the value the test chose.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct FakeOperationCall {
    std::string name;
    std::vector<int32_t> args; // this (or 0 for a static method) first
};

extern FakeOperationCall lastOperation;
extern int32_t nextOperationResult;
