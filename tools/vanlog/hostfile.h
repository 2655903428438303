// Whole files by host path (the names the user gives on the command line).
#pragma once

#include <string>

// Reads the whole file; false when it cannot be opened or read.
bool host_read_file(const std::string& path, std::string& bytes);
