#pragma once

#include <string>

namespace tovastart {

// The signature of the launch library's two functions.
using LaunchFunction = int (*)(const char16_t* file, const char16_t* parameters, const char16_t* directory,
                               int* process);

// The launcher's command line: switch, program, parameters, working directory.
class LauncherCommand {
public:
    // Each of program, parameters and directory holds at most this many UTF-16 units.
    static constexpr std::size_t kMaxUnits = 258;

    // argv[0] is the launcher itself; arguments after the fourth are ignored.
    static LauncherCommand FromArguments(int argc, const char* const* argv);

    bool Elevated() const { return elevated_; }
    // An argument that is too long or not UTF-8: nothing may start.
    bool Refused() const { return refused_; }
    const std::u16string& Program() const { return program_; }
    const std::u16string& Parameters() const { return parameters_; }
    const std::u16string& Directory() const { return directory_; }

    // Starts the program with the function the switch chooses (empty parameters and directory are passed
    // as null, no process is asked for) and gives the exit code: its result, or 0 when nothing is to start.
    int Run(LaunchFunction elevated, LaunchFunction nonElevated) const;

private:
    bool elevated_ = false;
    bool refused_ = false;
    std::u16string program_;
    std::u16string parameters_;
    std::u16string directory_;
};

}  // namespace tovastart
