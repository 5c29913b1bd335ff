// unresolved QUERY-FILE COMMAND...: runs COMMAND where no name lookup is ever
// answered (see unresolved.h), and writes how many lookups were asked into
// QUERY-FILE, one line per query, as they come. Exit status: COMMAND's, or 77
// when the namespace cannot be had (not root).
#include "unresolved.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: unresolved QUERY-FILE COMMAND...\n");
        return 2;
    }
    const std::string queries = argv[1];
    const int dns = fakes::unanswered_name_lookups(std::filesystem::path(queries).parent_path().string());
    if (dns < 0) {
        std::perror("unresolved: no network namespace");
        return 77;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(dns);
        execvp(argv[2], argv + 2);
        std::perror("unresolved: exec");
        _exit(127);
    }
    // The server: reads and never answers, until the command has ended.
    const pid_t server = fork();
    if (server == 0) {
        char query[512];
        while (recv(dns, query, sizeof query, 0) > 0) std::ofstream(queries, std::ios::app) << "query\n";
        _exit(0);
    }
    close(dns);
    int status = 0;
    waitpid(child, &status, 0);
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
