// The survey's exchanges and nothing else: for every line of a device list, one thread that runs
// the survey's HttpGet, at most ten at a time, without the survey's window, dispatcher or
// results. Its CPU time is the floor under the survey's own.
// usage: corvane-exchange-floor LIST ID PW   (exit 0 when every camera answered with 200)

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <locale>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpget.h"
#include "instance.h"
#include "quarn/convert.h"

namespace {

constexpr int kParallel = 10;

/// Host and port of one list line ("ip|port|..."); false for a line without them.
bool ParseLine(const std::string& strLine, Corvane::ConnectInfo& info) {
    size_t nFirst = strLine.find('|');
    size_t nSecond = nFirst == std::string::npos ? nFirst : strLine.find('|', nFirst + 1);
    if (nSecond == std::string::npos) {
        return false;
    }
    info.strHost = strLine.substr(0, nFirst);
    info.strPort = strLine.substr(nFirst + 1, nSecond - nFirst - 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s LIST ID PW\n", argv[0]);
        return 2;
    }
    // Each place keeps its answer buffer, so that the threads allocate nothing but libcurl's.
    struct Slot {
        std::thread thread;
        bool bFree = true;
        std::vector<char> answer = std::vector<char>(Corvane::kAnswerCapacity);
    };
    std::array<Slot, kParallel> slots;
    std::mutex mutex;
    std::condition_variable cv;
    int nFailed = 0;
    const std::string strQuery = Quarn::tcs_to_mbs(Corvane::kLicenceQuery, std::locale());
    std::ifstream list(argv[1]);
    std::string strLine;
    while (std::getline(list, strLine)) {
        Corvane::ConnectInfo info;
        if (!ParseLine(strLine, info)) {
            continue;
        }
        info.strUser = argv[2];
        info.strPassword = argv[3];
        Slot* pSlot = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            auto isFree = [](const Slot& slot) { return slot.bFree; };
            cv.wait(lock, [&] { return std::any_of(slots.begin(), slots.end(), isFree); });
            pSlot = &*std::find_if(slots.begin(), slots.end(), isFree);
            pSlot->bFree = false;
        }
        if (pSlot->thread.joinable()) {
            pSlot->thread.join();
        }
        pSlot->thread = std::thread([&, pSlot, info]() mutable {
            std::fill(pSlot->answer.begin(), pSlot->answer.end(), '\0');
            unsigned nLength = Corvane::kAnswerCapacity;
            Corvane::HttpGet(nLength, info, Corvane::kObjectPath, strQuery, pSlot->answer.data());
            std::lock_guard<std::mutex> lock(mutex);
            nFailed += info.nStatus == 200 ? 0 : 1;
            pSlot->bFree = true;
            cv.notify_one();
        });
    }
    for (Slot& slot : slots) {
        if (slot.thread.joinable()) {
            slot.thread.join();
        }
    }
    return nFailed == 0 ? 0 : 1;
}
