// The subcommands of meshport.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

int MeshportConvert(const std::vector<std::string>& args);
int MeshportInfo(const std::vector<std::string>& args);

// One line on stderr: "meshport: FILE: reason".
void MeshportFail(const std::string& file, const std::string& reason);
// The words for a filer result code.
std::string MeshportReason(int32_t result, bool stl);
