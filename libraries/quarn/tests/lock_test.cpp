#include "quarn/lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(CsTest, IsRecursiveForItsOwner) {
    Quarn::Cs cs;
    cs.Lock();
    EXPECT_NE(cs.TryLock(), 0);
    cs.Unlock();
    cs.Unlock();
    EXPECT_NE(cs.TryLock(), 0);
    cs.Unlock();
}

TEST(CsTest, TryLockFromAnotherThreadFailsWhileHeld) {
    const Quarn::Cs cs;
    cs.Lock();
    int other = -1;
    std::thread([&] { other = cs.TryLock(); }).join();
    EXPECT_EQ(other, 0);
    cs.Unlock();
    std::thread([&] {
        other = cs.TryLock();
        if (other) cs.Unlock();
    }).join();
    EXPECT_NE(other, 0);
}

TEST(CsLockerTest, SerialisesIncrements) {
    Quarn::Cs cs;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            Quarn::CsLocker lock(cs);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
