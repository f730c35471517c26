#pragma once
// The game executable (PROPYARD_GAME, the path the test target is given) as a child process, with
// its output (stdout and stderr) in a pipe, for tests of whole runs.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace propyard::test {

// The game as a child process with its output (stdout and stderr) in a pipe.
class Game {
public:
    explicit Game(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            std::string program = PROPYARD_GAME;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_out = fdopen(fds[0], "r");
    }
    ~Game() {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_out) fclose(m_out);
    }
    // Reads lines until one contains `fragment`; the line, or empty at the end of the output.
    std::string ReadUntil(const std::string& fragment) {
        char line[4096];
        while (m_out && fgets(line, sizeof line, m_out)) {
            m_output += line;
            if (std::string(line).find(fragment) != std::string::npos) return line;
        }
        return {};
    }
    // Reads everything and waits for the exit; the exit status (-1 for a signal).
    int Wait() {
        char buf[4096];
        size_t n;
        while (m_out && (n = fread(buf, 1, sizeof buf, m_out)) > 0) m_output.append(buf, n);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_done = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int sig) { kill(m_pid, sig); }
    const std::string& output() const { return m_output; }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::string m_output;
    bool m_done = false;
};

// The port of a "... listening on ip:port" line.
inline int Port(const std::string& listeningLine) {
    auto colon = listeningLine.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(listeningLine.c_str() + colon + 1);
}

} // namespace propyard::test
