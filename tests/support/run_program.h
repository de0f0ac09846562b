#pragma once

// Runs a program of the build to its end and collects what it printed.

#include <string>
#include <vector>

namespace vorlen::testing {

struct ProgramResult {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;

    // The last line of `err` without its line feed.
    [[nodiscard]] std::string last_error_line() const;
};

// argv[0] is the program's path. Standard input is /dev/null.
ProgramResult run_program(const std::vector<std::string>& argv);

}  // namespace vorlen::testing
