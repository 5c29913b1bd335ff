// tessivo-cli as users run it: the real executable, with a scratch home whose
// services.ini names fakes on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace clitest {

struct Run {
    int status = -1;  // the exit status; 128 + the signal when one ended it
    std::string out, err;
};

struct Options {
    bool err_is_terminal = false;            // standard error on a pseudo-terminal
    std::function<void(pid_t)> during = {};  // called once the program runs; output is read meanwhile
    // Where standard output goes: read by the test, a full disk, or a pipe nobody reads.
    enum class Out { Captured, FullDisk, ClosedPipe } out = Out::Captured;
    std::filesystem::path program = {};                   // a copy of tessivo-cli to run; empty: the build's
    std::map<std::string, std::string> environment = {};  // set for it, over what the test has
};

// The build's tessivo-cli.
std::filesystem::path built_program();

// Runs tessivo-cli with args under home (as HOME) and waits for it to end.
Run run(const std::vector<std::string>& args, const std::filesystem::path& home, const Options& options = {});

// A scratch home, removed at the end, with a services.ini of the given keys.
class Home {
public:
    explicit Home(const std::map<std::string, std::string>& services);
    ~Home();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace clitest
