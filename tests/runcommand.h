#pragma once
// Runs a shell command line as a program of its own (the environment is inherited) and gathers what
// it writes on its standard output.
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandRun {
    int status;  // the exit status; -1 when it did not exit
    std::string output;
};

inline CommandRun RunCommand(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::string output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}
