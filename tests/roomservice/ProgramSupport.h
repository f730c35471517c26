#pragma once
// Helpers of the tests that run the roomserver program (and a redis-server) as processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace propyard::roomservice::test {

using Lines = std::vector<std::string>;

// The roomserver program (or another, looked up on the PATH) as a child process.
class Program : public propyard::test::ChildProcess {
public:
    explicit Program(Lines args, const std::string& program = ROOMSERVER_PROGRAM)
        : ChildProcess(program, std::move(args)) {}
};

inline std::string WriteTemp(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "roomserver-config-XXXXXX").string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path.data();
}

// The port of a server's "listening" line.
inline std::uint16_t PortOf(const std::string& line) {
    const auto at = line.find(" port=");
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(line.c_str() + at + 6));
}


} // namespace propyard::roomservice::test
