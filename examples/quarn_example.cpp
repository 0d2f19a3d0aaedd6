// A short tour of the library: several threads share one counter under a Quarn::Cs.
#include <quarn/quarn.h>

#include <cstdio>
#include <thread>
#include <vector>

int main() {
    Quarn::Cs cs;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100000; ++i) {
                Quarn::CsLocker lock(cs);
                ++counter;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::printf("4 threads counted to %ld under one Quarn::Cs\n", counter);
    return counter == 400000 ? 0 : 1;
}
