// Each case gets a session bus of its own, so that its accessibility bus and
// its program never meet another case's: this process only lists the chosen
// cases and runs each one as a child under dbus-run-session.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const marker = "TESSIVO_E2E_PRIVATE_BUS";

int run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> passed(argv + 1, argv + argc);
    bool listing = false;
    for (const auto& a : passed) listing = listing || a.rfind("--gtest_list_tests", 0) == 0;
    if (std::getenv(marker) || listing) {
        // Stopped at a time limit, the runner must not leave a case behind.
        if (std::getenv(marker)) prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = quoted(self);
    for (const auto& a : passed) command += " " + quoted(a);
    std::vector<std::string> cases;
    if (FILE* list = popen((command + " --gtest_list_tests").c_str(), "r")) {
        std::string suite;
        char line[1024];
        while (fgets(line, sizeof line, list)) {
            std::string l = line;
            l = l.substr(0, l.find_first_of("#\n"));
            while (!l.empty() && l.back() == ' ') l.pop_back();
            if (l.empty()) continue;
            if (l[0] != ' ') suite = l;
            else cases.push_back(suite + l.substr(l.find_first_not_of(' ')));
        }
        pclose(list);
    }
    setenv(marker, "1", 1);
    int failed = 0;
    for (const auto& c : cases) {
        std::vector<std::string> child = {"dbus-run-session", "--", self};
        child.insert(child.end(), passed.begin(), passed.end());
        child.push_back("--gtest_filter=" + c);
        if (run(child) != 0) ++failed;
    }
    if (cases.size() > 1) std::printf("e2e: %zu of %zu cases failed\n", static_cast<size_t>(failed), cases.size());
    return failed || cases.empty() ? 1 : 0;
}
