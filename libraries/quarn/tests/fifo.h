#pragma once

// A FIFO in a test's scratch directory, for calls that must not wait for a partner at its other
// end. The call runs on a thread of its own; one that has not returned within kFifoPatience
// (only a broken build gets there) is released by opening the FIFO at both ends, which lets a
// waiting open go on, and closing it again, which ends a waiting read, so the test still ends.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace QuarnTest {

inline constexpr std::chrono::seconds kFifoPatience{10};

/// Makes a FIFO at `path`; false when it cannot be made.
inline bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

/// Runs `call`; whether it returned within kFifoPatience while nobody used the other end of the
/// FIFO `fifo`.
inline bool ReturnsWithoutPartner(const std::string& fifo, std::function<void()> call) {
    std::packaged_task<void()> task(std::move(call));
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool returned = done.wait_for(kFifoPatience) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        char buffer[65536];
        while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) {
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    thread.join();
    return returned;
}

}  // namespace QuarnTest
