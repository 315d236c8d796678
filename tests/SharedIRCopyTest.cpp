// The shared impulse responses copied into the user's folder by instances that start at the same
// time (a host loading a session with several of them): every copy appears whole or not at all,
// and a file once there (a copy, or the user's own) is never replaced.

#include "dsp/IRCabProcessor.h"
#include "processor/PluginProcessor.h"
#include "tests/IRCabTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
juce::MemoryBlock pattern(size_t bytes, unsigned seed)
{
    juce::MemoryBlock m(bytes);
    auto* p = static_cast<unsigned char*>(m.getData());
    unsigned v = seed;
    for (size_t i = 0; i < bytes; ++i)
    {
        v = v * 1664525u + 1013904223u;
        p[i] = static_cast<unsigned char>(v >> 24);
    }
    return m;
}

ino_t inodeOf(const juce::File& f)
{
    struct stat info {};
    return ::stat(f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

TEST(ProcessorFolders, InstancesStartingTogetherCopySharedResponsesWholeAndOnce)
{
    const IRCabTestSupport::TempDir tmp("trubaxon-shared-ir-test");
    const auto shared = tmp.dir.getChildFile("shared");
    ASSERT_TRUE(shared.createDirectory());
    // Large enough that a copy written in place is seen half-way.
    const auto big = pattern(1900000, 1);
    const auto small = pattern(5000, 2);
    ASSERT_TRUE(shared.getChildFile("big.wav").replaceWithData(big.getData(), big.getSize()));
    ASSERT_TRUE(shared.getChildFile("small.wav").replaceWithData(small.getData(), small.getSize()));
    // Over the cabinet's limit: the cabinet would refuse it, so it is not copied.
    const auto tooLarge = pattern(static_cast<size_t>(IRCabProcessor::maxFileBytes) + 1, 3);
    ASSERT_TRUE(shared.getChildFile("huge.wav").replaceWithData(tooLarge.getData(), tooLarge.getSize()));
    const juce::String mine = "the user's own small.wav";

    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE(round);
        const auto user = tmp.dir.getChildFile("user" + juce::String(round));
        ASSERT_TRUE(user.createDirectory());
        const bool userHasOwn = round % 2 == 1;
        if (userHasOwn)
        {
            ASSERT_TRUE(user.getChildFile("small.wav").replaceWithText(mine));
        }
        const auto target = user.getChildFile("big.wav");

        // A loader of another instance, reading the target whenever it is there.
        std::atomic<bool> go { false }, done { false };
        std::atomic<int> partialSightings { 0 }, replaced { 0 };
        std::thread watcher([&] {
            ino_t first = 0;
            while (!done.load())
            {
                juce::MemoryBlock seen;
                const auto inode = inodeOf(target);
                if (inode == 0 || !target.loadFileAsData(seen))
                    continue;
                if (seen != big)
                    ++partialSightings;
                if (first == 0)
                    first = inode;
                else if (inode != first)
                    ++replaced;
            }
        });
        std::vector<std::thread> instances;
        for (int i = 0; i < 2; ++i)
            instances.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                TorlinAudioProcessor::copySharedIRFiles(shared, user);
            });
        go = true;
        for (auto& t : instances)
            t.join();
        done = true;
        watcher.join();

        juce::MemoryBlock copied;
        ASSERT_TRUE(target.loadFileAsData(copied));
        EXPECT_TRUE(copied == big);
        EXPECT_EQ(partialSightings.load(), 0) << "a reader saw a half-written copy";
        EXPECT_EQ(replaced.load(), 0) << "a copy was replaced after it appeared";
        if (userHasOwn)
        {
            EXPECT_EQ(user.getChildFile("small.wav").loadFileAsString(), mine);
        }
        else
        {
            juce::MemoryBlock s;
            ASSERT_TRUE(user.getChildFile("small.wav").loadFileAsData(s));
            EXPECT_TRUE(s == small);
        }
        EXPECT_FALSE(user.getChildFile("huge.wav").exists());
        // Nothing else is left behind, hidden temporary files included.
        EXPECT_EQ(user.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
    }
}
