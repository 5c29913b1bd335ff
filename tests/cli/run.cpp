/*
 * Runs a command-line program in a child process and returns its exit status with everything it
 * wrote to standard output and standard error. The parent forks, the child rewires its descriptors
 * and environment and executes the program, and a reader thread empties both streams while the
 * caller's hook may act on the live process. The reader sees the end of a stream only once the
 * write ends are closed, so the parent closes its own copies first. The child is reaped after the
 * reader has finished. Home supplies the scratch folder that such a run gets as HOME.
 */
#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace clitest {

namespace {

// Reads both pipes to their ends.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    // Waiting on both streams at once keeps the program from blocking on a full pipe while the
    // other one is being read.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop.
                // A read error counts as the end too: a pseudo-terminal's master side reports EIO,
                // not 0, once its last writer has closed.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

Run run(const std::vector<std::string>& args, const std::filesystem::path& home, const Options& options) {
    int out[2], err[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    if (options.err_is_terminal) {
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        // What the program writes, as it wrote it: no \n turned into \r\n on the way.
        termios t{};
        ::tcgetattr(err[1], &t);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(err[1], TCSANOW, &t);
    } else if (::pipe(err) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<std::string> argv_s = {(options.program.empty() ? built_program() : options.program).string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of argv_s, which must not change or go away before
    // execv.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string home_env = "HOME=" + home.string();
    int broken[2] = {-1, -1};
    // The read end is closed before the fork, so neither process holds one and the program's first
    // write to the pipe fails.
    if (options.out == Options::Out::ClosedPipe) {
        if (::pipe(broken) != 0) throw std::runtime_error("pipe");
        ::close(broken[0]);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        if (options.out == Options::Out::FullDisk) ::dup2(::open("/dev/full", O_WRONLY), 1);
        if (options.out == Options::Out::ClosedPipe) ::dup2(broken[1], 1);
        ::dup2(err[1], 2);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        for (int fd : {out[0], out[1], err[0], err[1], devnull}) ::close(fd);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        for (const auto& [name, value] : options.environment) ::setenv(name.c_str(), value.c_str(), 1);
        // Ctrl+C's signal as a terminal delivers it, whatever the test runner ignores.
        ::signal(SIGINT, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (broken[1] >= 0) ::close(broken[1]);
    Run r;
    // Reading needs its own thread because the hook below runs on this one, and the program could
    // otherwise stall on a full pipe meanwhile.
    std::thread reader([&] { drain(out[0], err[0], r.out, r.err); });
    if (options.during) options.during(pid);
    reader.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by SIGINT, signal 2, gives 130, as a shell would report it.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::filesystem::path built_program() { return TESSIVO_CLI; }

Home::Home(const std::map<std::string, std::string>& services) {
    char name[] = "/tmp/tessivo-cli-test.XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp");
    path_ = name;
    const auto dir = path_ / ".config" / "tessivo";
    std::filesystem::create_directories(dir);
    std::ofstream ini(dir / "services.ini");
    ini << "[services]\n";
    for (const auto& [key, value] : services) ini << key << " = " << value << "\n";
}

Home::~Home() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final line end adds no empty line, but empty lines inside count: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace clitest
