// The waits on a child process: they follow a child for as long as it
// moves, on a crowded processor too, and end soon, naming the cause, once
// it stands still, loops or has ended without the sign.
#include "child_wait.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Short bounds, so that a wait that ends does so within seconds.
vmtest::ChildBounds shortBounds() {
    vmtest::ChildBounds bounds;
    bounds.still = seconds(1);
    bounds.processor = seconds(2);
    bounds.wall = seconds(60);
    bounds.afterEnd = seconds(1);
    return bounds;
}

// Runs body in a child that ends with the test; the guard kills it when the
// test leaves first.
std::unique_ptr<vmtest::StartedChild> child(void (*body)()) {
    auto started = std::make_unique<vmtest::StartedChild>(vmtest::forkEndingWithTest());
    if (started->pid() == 0) {
        body();
        ::_exit(0);
    }
    return started;
}

// Spins until this thread has used that much more processor time: a
// crowded processor stretches the run.
void spinFor(milliseconds processorTime) {
    auto used = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto end = used() + processorTime;
    while (used() < end) {
    }
}

// Children that spin for ever, each on the first processor this process may use.
class CrowdedProcessor {
public:
    explicit CrowdedProcessor(int spinners) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            CPU_ZERO(&one_);
            CPU_SET(cpu, &one_);
            break;
        }
        for (int i = 0; i < spinners; ++i) {
            auto spinner = std::make_unique<vmtest::StartedChild>(vmtest::forkEndingWithTest());
            if (spinner->pid() == 0) {
                ::sched_setaffinity(0, sizeof one_, &one_);
                for (;;) {
                }
            }
            spinners_.push_back(std::move(spinner));
        }
    }
    // Puts a process on that processor with the spinners.
    bool join(pid_t pid) const { return ::sched_setaffinity(pid, sizeof one_, &one_) == 0; }

private:
    cpu_set_t one_{};
    std::vector<std::unique_ptr<vmtest::StartedChild>> spinners_;
};

TEST(ChildWait, AChildAsleepForGoodIsFoundStandingStill) {
    auto asleep = child([] {
        for (;;) ::pause();
    });
    ASSERT_TRUE(asleep->started());
    const auto begun = Clock::now();
    int status = 0;
    const vmtest::ChildWait waited = vmtest::endOf(*asleep, status, shortBounds());
    EXPECT_FALSE(waited);
    EXPECT_NE(waited.failure.find("stood still"), std::string::npos) << waited.failure;
    EXPECT_LT(Clock::now() - begun, seconds(10));
}

// A child that moves now and then, its processor shared with eight loops:
// it takes many times the still bound, and the wait follows it to its end.
TEST(ChildWait, AChildThatMovesSlowlyOnACrowdedProcessorIsWaitedFor) {
    const CrowdedProcessor crowd(8);
    auto slow = child([] {
        for (int i = 0; i < 30; ++i) {
            std::this_thread::sleep_for(milliseconds(50));
            spinFor(milliseconds(2 * (i + 1)));
        }
    });
    ASSERT_TRUE(slow->started());
    ASSERT_TRUE(crowd.join(slow->pid()));
    const auto begun = Clock::now();
    int status = -1;
    const vmtest::ChildWait waited = vmtest::endOf(*slow, status, shortBounds());
    EXPECT_TRUE(waited) << waited.failure;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(Clock::now() - begun, shortBounds().still) << "the child was not slowed";
}

// The child waits for a program it started, which does the work: the
// wait follows the program's progress.
TEST(ChildWait, AChildWaitingForItsOwnChildIsWaitedFor) {
    auto parent = child([] {
        const pid_t worker = ::fork();
        if (worker == 0) {
            spinFor(milliseconds(1500));
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(worker, &status, 0);
    });
    ASSERT_TRUE(parent->started());
    int status = -1;
    const vmtest::ChildWait waited = vmtest::endOf(*parent, status, shortBounds());
    EXPECT_TRUE(waited) << waited.failure;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ChildWait, AChildInALoopIsStoppedByItsProcessorTime) {
    auto looping = child([] {
        for (;;) {
        }
    });
    ASSERT_TRUE(looping->started());
    int status = 0;
    const vmtest::ChildWait waited = vmtest::endOf(*looping, status, shortBounds());
    EXPECT_FALSE(waited);
    EXPECT_NE(waited.failure.find("processor time"), std::string::npos) << waited.failure;
}

TEST(ChildWait, AChildThatEndedWithoutTheSignIsSaidToHaveEnded) {
    auto ending = child([] {});
    ASSERT_TRUE(ending->started());
    const auto begun = Clock::now();
    const vmtest::ChildWait waited = vmtest::waitWhileChildMoves(
        ending->pid(), [] { return false; }, vmtest::childWaitPause, shortBounds());
    EXPECT_EQ(waited.failure, "the child ended without it");
    EXPECT_LT(Clock::now() - begun, seconds(10));
}

// Everything the child writes is read, however it comes.
TEST(ChildWait, WhatTheChildWritesIsReadToItsEnd) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    vmtest::StartedChild writer(vmtest::forkEndingWithTest());
    if (writer.pid() == 0) {
        ::close(channel[0]);
        for (int i = 0; i < 3; ++i) {
            const std::string part = std::string(5000, char('a' + i));
            if (::write(channel[1], part.data(), part.size()) != ssize_t(part.size())) ::_exit(1);
            std::this_thread::sleep_for(milliseconds(100));
        }
        ::_exit(7);
    }
    ::close(channel[1]);
    std::string text;
    int status = -1;
    const vmtest::ChildWait waited = vmtest::readUntilEnded(writer, channel[0], text, status);
    ::close(channel[0]);
    EXPECT_TRUE(waited) << waited.failure;
    EXPECT_EQ(text, std::string(5000, 'a') + std::string(5000, 'b') + std::string(5000, 'c'));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

}  // namespace
