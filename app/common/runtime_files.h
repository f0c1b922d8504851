// Run-time files the programs read (the overlay picture, font rules): looked
// for beside the running program first, which is where the build tree puts
// them, then in ../share/photostamp relative to it, which is where an install
// puts them. The current folder plays no part.
#pragma once

#include <string>
#include <vector>

namespace app {

// The folder holding the running executable (from /proc/self/exe).
std::string ProgramFolder();

// The folders searched for run-time files, in order, for a program in
// program_folder: program_folder itself, then program_folder/../share/photostamp.
std::vector<std::string> RuntimeFolders(const std::string& program_folder);

// The path of the run-time file name in the first folder that has it, or an
// empty string when none has it (for files the programs can do without).
std::string RuntimeFile(const std::string& name, const std::string& program_folder = ProgramFolder());

// The path of the run-time file name in the first folder that has it. Raises
// EFOpenError naming the file and every folder it looked in when none has it.
std::string FindRuntimeFile(const std::string& name, const std::string& program_folder = ProgramFolder());

}  // namespace app
