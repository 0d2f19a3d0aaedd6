#pragma once

// Starting a helper process of the test suite (fork + exec) with pipes on its standard input and
// output. Shared by the tests that need a second process.

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace QuarnTest {

class Peer {
public:
    /// Starts `program` with `args`; as user and group `uid` when given (the caller is root).
    Peer(const std::string& program, const std::vector<std::string>& args,
         uid_t uid = static_cast<uid_t>(-1)) {
        // Close-on-exec, so that a later peer does not inherit this one's pipe ends.
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            if (uid != static_cast<uid_t>(-1) && (setgid(uid) != 0 || setuid(uid) != 0)) {
                _exit(101);
            }
            execv(program.c_str(), argv.data());
            _exit(102);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~Peer() { Wait(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    /// Writes `line` and a newline to the peer's input; false when it cannot be written.
    bool WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(m_stdin, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    /// Reads one line of the peer's output (without the newline); empty at its end.
    std::string ReadLine() {
        std::string line;
        char c;
        while (ReadByte(c) && c != '\n') {
            line += c;
        }
        return line;
    }

    /// Ends the peer's input, collects the rest of its output into `output` and waits for it.
    /// Its exit code, or -1 when it did not exit normally.
    int Wait(std::string* output = nullptr) {
        if (m_stdin >= 0) {
            close(m_stdin);
        }
        m_stdin = -1;
        char c;
        while (ReadByte(c)) {
            if (output) {
                *output += c;
            }
        }
        if (m_stdout >= 0) {
            close(m_stdout);
        }
        m_stdout = -1;
        if (m_pid <= 0) {
            return -1;
        }
        int status = 0;
        pid_t rc;
        while ((rc = waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return rc > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool ReadByte(char& c) {
        for (;;) {
            if (m_stdout < 0) {
                return false;
            }
            const ssize_t n = read(m_stdout, &c, 1);
            if (n == 1) {
                return true;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

/// Runs `program` to its end; its exit code, and its output in `output` when given.
inline int RunPeer(const std::string& program, const std::vector<std::string>& args,
                   std::string* output = nullptr, uid_t uid = static_cast<uid_t>(-1)) {
    Peer peer(program, args, uid);
    return peer.Wait(output);
}

}  // namespace QuarnTest
