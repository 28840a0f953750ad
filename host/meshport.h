// The subcommands of meshport.
#pragma once

#include <string>
#include <vector>

int MeshportConvert(const std::vector<std::string>& args);
int MeshportInfo(const std::vector<std::string>& args);

// One line on stderr: "meshport: FILE: reason".
void MeshportFail(const std::string& file, const std::string& reason);
// The words for a filer result code.
std::string MeshportReason(int result, bool stl);
// Every command gives the same reason for a directory where a file is meant.
bool MeshportIsDirectory(const std::string& path);
inline constexpr const char* kMeshportDirectoryReason = "is a directory";
