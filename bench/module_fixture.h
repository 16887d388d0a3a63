// The folder of plug-in candidates for the registration and lookup items:
// modules np0000.dll ... with version resources declaring their MIME types,
// and other files beside them that registration must pass over.
#pragma once
#include <string>

const int CandidateModules = 500;
const int TypesPerModule = 10; // 5000 types in all
const int OtherFiles = 500;

// The MIME type number type of candidate module number module.
std::string benchMimeType(int module, int type);

// Fills folder (which exists and is empty); false when a file could not be made.
bool makeModuleFolder(const std::string &folder);
