// Files handed to us by a user: written whole or not at all, read only when they are regular
// files, and named exactly as given.

#include "StateTestSupport.h"

#include "dsp/IRCabProcessor.h"
#include "processor/ProcessorActions.h"
#include "processor/SafeFileIO.h"
#include "processor/SorvaneUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <future>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace StateTestSupport;

namespace
{
juce::File freshFolder(const juce::String& name)
{
    auto dir = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                   .getChildFile("safe-file-io-" + juce::String(static_cast<int>(getpid())))
                   .getChildFile(name);
    // Emptied by the bytes of its names: JUCE's listings leave names that are not UTF-8 out, so
    // JUCE cannot remove a folder holding one.
    ::nftw(
        dir.getFullPathName().toRawUTF8(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
        16, FTW_DEPTH | FTW_PHYS);
    EXPECT_TRUE(dir.createDirectory());
    return dir;
}

juce::StringArray namesIn(const juce::File& dir)
{
    juce::StringArray names;
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.add(f.getFileName());
    names.sort(false);
    return names;
}

// How many entries of a folder the file system holds (only regular files when `filesOnly`), names
// that are not UTF-8 included: JUCE's listings leave those out.
int countRawEntries(const juce::File& dir, bool filesOnly)
{
    int count = 0;
    const std::string folder = dir.getFullPathName().toStdString();
    if (DIR* d = ::opendir(folder.c_str()))
    {
        while (const dirent* e = ::readdir(d))
        {
            const std::string name = e->d_name;
            struct stat info {};
            if (name != "." && name != ".." && ::lstat((folder + "/" + name).c_str(), &info) == 0
                && (!filesOnly || S_ISREG(info.st_mode)))
                ++count;
        }
        ::closedir(d);
    }
    return count;
}

// A file whose name holds the given raw bytes (which need not be UTF-8), written with POSIX calls.
void writeRawName(const juce::File& dir, const std::string& rawName, const std::string& contents)
{
    const std::string path = dir.getFullPathName().toStdString() + "/" + rawName;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    ::close(fd);
}

// JUCE's view of a raw name: what a directory listing or a file chooser hands over.
juce::File asJuceSeesIt(const juce::File& dir, const std::string& rawName)
{
    return dir.getChildFile(juce::String::fromUTF8(rawName.data(), static_cast<int>(rawName.size())));
}

// Runs `work` on a thread of its own and answers whether it returned within 10 s. A call stuck
// opening the pipe is released by opening its other end, so a failing test still ends.
template <typename Work>
bool returnsPromptly(Work work, const juce::File& pipe)
{
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
    {
        done.get();
        return true;
    }
    const int fd = ::open(pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    done.get();
    return false;
}

//==============================================================================
// File system calls that fail the way a full disk or a failing device does.
class FailingCalls : public SafeFileIO::FileSystemCalls
{
public:
    enum Fault
    {
        none,
        fullAfter100Bytes, // short writes, then ENOSPC
        writeTakesNothing, // a write that returns 0
        syncFails,
        closeFails,
        renameFails
    };

    explicit FailingCalls(Fault f) : fault(f) {}

    ssize_t write(int fd, const void* data, size_t numBytes) override
    {
        if (fault == writeTakesNothing)
            return 0;
        if (fault == fullAfter100Bytes)
        {
            if (written >= 100)
            {
                errno = ENOSPC;
                return -1;
            }
            numBytes = std::min<size_t>(numBytes, 100 - written);
        }
        const auto n = SafeFileIO::FileSystemCalls::write(fd, data, numBytes);
        if (n > 0)
            written += static_cast<size_t>(n);
        return n;
    }
    int fsync(int fd) override
    {
        if (fault == syncFails)
        {
            errno = EIO;
            return -1;
        }
        return SafeFileIO::FileSystemCalls::fsync(fd);
    }
    int close(int fd) override
    {
        const int r = SafeFileIO::FileSystemCalls::close(fd);
        if (fault == closeFails)
        {
            errno = EIO;
            return -1;
        }
        return r;
    }
    int rename(const char* from, const char* to) override
    {
        renamedFrom = from;
        if (fault == renameFails)
        {
            errno = EXDEV;
            return -1;
        }
        return SafeFileIO::FileSystemCalls::rename(from, to);
    }

    Fault fault;
    size_t written = 0;
    std::string renamedFrom;
};
} // namespace

//==============================================================================
// A save that fails anywhere on the way leaves the previous preset whole, says why, and leaves
// no temporary file behind.
TEST(SafeFileWrite, FailureAnywhereKeepsThePreviousFile)
{
    struct Case
    {
        FailingCalls::Fault fault;
        const char* reason;
    };
    const Case cases[] {
        { FailingCalls::fullAfter100Bytes, "No space left on device" },
        { FailingCalls::writeTakesNothing, "No space left on device" },
        { FailingCalls::syncFails, "Input/output error" },
        { FailingCalls::closeFails, "Input/output error" },
        { FailingCalls::renameFails, "Invalid cross-device link" },
    };
    auto p = makeProcessor();
    const PresetXmlSerializer serializer;
    const auto document = serializer.createPluginStateXml(p->parameterState, p->parameterIds, p->nonParamState);
    const juce::String bytes(juce::String::repeatedString("0123456789", 2000));

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason + juce::String(" ") + juce::String(static_cast<int>(c.fault)));
        const auto dir = freshFolder("fault");
        const auto target = dir.getChildFile("target.sorv");
        ASSERT_TRUE(target.replaceWithText("previous preset"));

        FailingCalls presetCalls(c.fault);
        const auto preset = PresetXmlSerializer::writeXmlFile(*document, target, presetCalls);
        EXPECT_TRUE(preset.failed());
        EXPECT_TRUE(preset.getErrorMessage().contains(c.reason)) << preset.getErrorMessage();
        EXPECT_EQ(target.loadFileAsString(), "previous preset");

        FailingCalls dataCalls(c.fault);
        const auto data = SafeFileIO::replaceFileAtomically(target, bytes.toRawUTF8(), bytes.length(), dataCalls);
        EXPECT_TRUE(data.failed());
        EXPECT_EQ(target.loadFileAsString(), "previous preset");

        EXPECT_EQ(namesIn(dir), juce::StringArray { "target.sorv" });
    }

    // The same calls without a fault write the whole file.
    const auto dir = freshFolder("nofault");
    FailingCalls calls(FailingCalls::none);
    ASSERT_TRUE(SafeFileIO::replaceFileAtomically(dir.getChildFile("t"), bytes.toRawUTF8(), bytes.length(), calls));
    EXPECT_EQ(dir.getChildFile("t").loadFileAsString(), bytes);
    EXPECT_EQ(namesIn(dir), juce::StringArray { "t" });
}

// The temporary file has a short name of its own in the target's folder, so any name the file
// system takes can be saved; a replaced file keeps its permissions.
TEST(SafeFileWrite, TemporaryNameIsShortAndInTheTargetsFolder)
{
    const auto dir = freshFolder("names");
    auto p = makeProcessor();
    for (const int length : { 1, 233, 250, 255 })
    {
        SCOPED_TRACE(length);
        const auto target = dir.getChildFile(juce::String::repeatedString("n", length - 5) + ".sorv");
        ASSERT_EQ(target.getFileName().getNumBytesAsUTF8(), static_cast<size_t>(std::max(length, 5)));
        EXPECT_TRUE(ProcessorActionOps::savePresetToFile(*p, target));
        EXPECT_TRUE(ProcessorActionOps::loadPresetFromFile(*p, target));
    }

    const auto target = dir.getChildFile("kept.sorv");
    ASSERT_TRUE(target.replaceWithText("x"));
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0640), 0);
    FailingCalls calls(FailingCalls::none);
    const PresetXmlSerializer serializer;
    const auto document = serializer.createPluginStateXml(p->parameterState, p->parameterIds, p->nonParamState);
    ASSERT_TRUE(PresetXmlSerializer::writeXmlFile(*document, target, calls));
    const juce::File temporary(juce::String::fromUTF8(calls.renamedFrom.c_str()));
    EXPECT_EQ(temporary.getParentDirectory(), dir);
    EXPECT_TRUE(temporary.getFileName().startsWith(".trbx-"));
    EXPECT_EQ(temporary.getFileName().length(), 12);
    struct stat info {};
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Only regular files are written over: a pipe or a device keeps its place and is not waited for.
TEST(SafeFileWrite, RefusesTargetsThatAreNoRegularFile)
{
    const auto dir = freshFolder("targets");
    const auto pipe = dir.getChildFile("pipe.sorv");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE(dir.getChildFile("folder.sorv").createDirectory());
    auto p = makeProcessor();
    for (const auto& target : { pipe, dir.getChildFile("folder.sorv"), dir.getChildFile("missing/p.sorv"), juce::File() })
    {
        SCOPED_TRACE(target.getFullPathName());
        EXPECT_TRUE(ProcessorActionOps::savePresetToFileWithResult(*p, target).failed());
    }
    struct stat info {};
    ASSERT_EQ(::stat(pipe.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(namesIn(dir), (juce::StringArray { "folder.sorv", "pipe.sorv" }));
}

// A write-protected preset is left as it is, and the save says why. The mode bits decide, so this
// holds for root too, whom the permission itself does not stop.
TEST(SafeFileWrite, WriteProtectedFilesAreNotReplaced)
{
    const auto dir = freshFolder("protected");
    auto p = makeProcessor();
    const auto target = dir.getChildFile("kept.sorv");
    ASSERT_TRUE(target.replaceWithText("old bytes"));
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0444), 0);
    const auto saved = ProcessorActionOps::savePresetToFileWithResult(*p, target);
    EXPECT_TRUE(saved.failed());
    EXPECT_TRUE(saved.getErrorMessage().contains("write-protected")) << saved.getErrorMessage();
    EXPECT_EQ(target.loadFileAsString(), "old bytes");
    struct stat info {};
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(countRawEntries(dir, false), 1);
    ::chmod(target.getFullPathName().toRawUTF8(), 0644);
}

// A preset that is a symbolic link stays a link: the file it leads to (through a chain of links,
// relative or absolute, or not yet existing) gets the new content, written beside that file.
TEST(SafeFileWrite, LinksAreWrittenThroughToTheirTargets)
{
    const auto dir = freshFolder("links");
    const auto shared = dir.getChildFile("shared");
    const auto presets = dir.getChildFile("presets");
    ASSERT_TRUE(shared.createDirectory());
    ASSERT_TRUE(presets.createDirectory());
    const auto real = shared.getChildFile("Lead.sorv");
    ASSERT_TRUE(real.replaceWithText("old bytes"));
    const auto link = presets.getChildFile("Lead.sorv");
    const auto chained = presets.getChildFile("Chained.sorv");
    const auto dangling = presets.getChildFile("Dangling.sorv");
    ASSERT_EQ(::symlink("../shared/Lead.sorv", link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink(link.getFullPathName().toRawUTF8(), chained.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink("../shared/New.sorv", dangling.getFullPathName().toRawUTF8()), 0);
    const auto isLink = [](const juce::File& f) {
        struct stat info {};
        return ::lstat(f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK(info.st_mode);
    };

    auto p = makeProcessor();
    const PresetXmlSerializer serializer;
    const auto document = serializer.createPluginStateXml(p->parameterState, p->parameterIds, p->nonParamState);
    struct Case
    {
        juce::File saved, written;
    };
    for (const auto& c : { Case { link, real }, Case { chained, real }, Case { dangling, shared.getChildFile("New.sorv") } })
    {
        SCOPED_TRACE(c.saved.getFullPathName());
        ASSERT_TRUE(real.replaceWithText("old bytes"));
        FailingCalls calls(FailingCalls::none);
        ASSERT_TRUE(PresetXmlSerializer::writeXmlFile(*document, c.saved, calls));
        EXPECT_EQ(juce::File(juce::String::fromUTF8(calls.renamedFrom.c_str())).getParentDirectory(), shared);
        EXPECT_TRUE(isLink(c.saved));
        EXPECT_TRUE(c.written.loadFileAsString().contains("TrubaxonState")) << c.written.loadFileAsString();
        EXPECT_TRUE(ProcessorActionOps::loadPresetFromFile(*p, c.saved));
    }
    EXPECT_TRUE(isLink(link) && isLink(chained) && isLink(dangling));
    EXPECT_EQ(countRawEntries(presets, false), 3);
    EXPECT_EQ(countRawEntries(shared, false), 2);

    // A file that is only ever created is not created through a link.
    const auto newLink = presets.getChildFile("Other.sorv");
    ASSERT_EQ(::symlink("../shared/Other.sorv", newLink.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE(SafeFileIO::writeNewFileAtomically(newLink, "x", 1).failed());
    EXPECT_FALSE(shared.getChildFile("Other.sorv").exists());
    EXPECT_EQ(countRawEntries(shared, false), 2);
}

//==============================================================================
// Every cause of a failed preset load has its own answer; a pipe or a device is refused without
// being opened for a blocking read.
TEST(PresetFileRead, EachCauseHasItsOwnStatus)
{
    const auto dir = freshFolder("causes");
    auto write = [&dir](const char* name, const std::string& contents) {
        const auto f = dir.getChildFile(name);
        if (contents.empty())
        {
            EXPECT_TRUE(f.create());
        }
        else
        {
            EXPECT_TRUE(f.replaceWithData(contents.data(), contents.size()));
        }
        return f;
    };
    auto nested = [](int depth) {
        std::string text = "<TrubaxonState format=\"2\">";
        for (int i = 1; i < depth; ++i)
            text += "<a>";
        for (int i = 1; i < depth; ++i)
            text += "</a>";
        return text + "</TrubaxonState>";
    };
    const auto pipe = dir.getChildFile("pipe.sorv");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE(dir.getChildFile("folder.sorv").createDirectory());
    writeRawName(dir, "caf\xe9.sorv", "<TrubaxonState format=\"2\"><NonParams/></TrubaxonState>");

    struct Case
    {
        juce::File file;
        PresetFileStatus status;
    };
    const Case cases[] {
        { write("good.sorv", "<TrubaxonState format=\"2\"><NonParams/></TrubaxonState>"), PresetFileStatus::loaded },
        { dir.getChildFile("missing.sorv"), PresetFileStatus::notFound },
        { dir.getChildFile("folder.sorv"), PresetFileStatus::notRegularFile },
        { pipe, PresetFileStatus::notRegularFile },
        { juce::File("/dev/null"), PresetFileStatus::notRegularFile },
        { juce::File("/dev/zero"), PresetFileStatus::notRegularFile },
        { write("large.sorv", std::string(PresetXmlSerializer::maxFileBytes + 1, ' ')), PresetFileStatus::tooLarge },
        { asJuceSeesIt(dir, "caf\xe9.sorv"), PresetFileStatus::nameNotUtf8 },
        { write("empty.sorv", ""), PresetFileStatus::empty },
        { write("latin1.sorv", "<TrubaxonState format=\"2\" x=\"caf\xe9\"/>"), PresetFileStatus::textNotUtf8 },
        { write("dtd.sorv", "<!DOCTYPE x [<!ENTITY e \"e\">]><TrubaxonState/>"), PresetFileStatus::xmlHasDtd },
        { write("deep.sorv", nested(33)), PresetFileStatus::xmlTooDeep },
        { write("notxml.sorv", "just text"), PresetFileStatus::notXml },
        { write("other.sorv", "<Other format=\"2\"/>"), PresetFileStatus::notAPreset },
        { write("nothing.sorv", nested(32)), PresetFileStatus::notAPreset },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFullPathName());
        auto p = makeProcessor();
        auto status = PresetFileStatus::loaded;
        EXPECT_TRUE(returnsPromptly([&] { status = ProcessorActionOps::loadPresetFromFileWithStatus(*p, c.file); }, pipe));
        EXPECT_EQ(status, c.status) << describePresetFileStatus(status);
        EXPECT_FALSE(p->ignoresParameterChanges());

        // The plain action agrees, and the reader's own answer is the same cause.
        bool loaded = false;
        EXPECT_TRUE(returnsPromptly([&] { loaded = ProcessorActionOps::loadPresetFromFile(*p, c.file); }, pipe));
        EXPECT_EQ(loaded, c.status == PresetFileStatus::loaded);
        if (c.status != PresetFileStatus::loaded && c.status != PresetFileStatus::notAPreset)
        {
            auto why = PresetFileStatus::loaded;
            bool parsed = true;
            EXPECT_TRUE(returnsPromptly([&] { parsed = PresetXmlSerializer::parseXmlFile(c.file, &why) != nullptr; }, pipe));
            EXPECT_FALSE(parsed);
            EXPECT_EQ(why, c.status);
        }
    }

    // Every cause reads differently.
    std::set<PresetFileStatus> statuses;
    juce::StringArray messages;
    for (const auto& c : cases)
    {
        statuses.insert(c.status);
        messages.addIfNotAlreadyThere(describePresetFileStatus(c.status));
    }
    EXPECT_EQ(static_cast<size_t>(messages.size()), statuses.size());
}

TEST(PresetFileRead, PermissionDeniedIsItsOwnCause)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const auto dir = freshFolder("locked");
    const auto file = dir.getChildFile("p.sorv");
    ASSERT_TRUE(file.replaceWithText("<TrubaxonState format=\"2\"><NonParams/></TrubaxonState>"));
    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0), 0);
    auto p = makeProcessor();
    EXPECT_EQ(ProcessorActionOps::loadPresetFromFileWithStatus(*p, file), PresetFileStatus::permissionDenied);
}

// A pipe named like an impulse response is refused at once, by the cabinet and by the processor.
TEST(PresetFileRead, ImpulseResponsePipeIsRefusedWithoutWaiting)
{
    const auto dir = freshFolder("irpipe");
    const auto pipe = dir.getChildFile("x.wav");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0644), 0);

    IRCabProcessor cab;
    int cabStatus = 0;
    EXPECT_TRUE(returnsPromptly([&] { cabStatus = cab.setFileName(0, pipe.getFullPathName()); }, pipe));
    EXPECT_NE(cabStatus, 0);

    auto p = std::make_unique<TorlinAudioProcessor>(
        [](int) -> std::unique_ptr<AmpProcessor> { return std::make_unique<NoAmpProcessor>(); },
        [](int) -> std::unique_ptr<CabProcessor> { return std::make_unique<IRCabProcessor>(); });
    int status = 0;
    EXPECT_TRUE(returnsPromptly([&] { status = p->setCabFileName(0, pipe.getFullPathName()); }, pipe));
    EXPECT_NE(status, 0);
    EXPECT_EQ(cabCode(*p, 0), status);
}

//==============================================================================
// Names as JUCE holds them: a name decoded from bytes that are not UTF-8 names another file, so
// it is neither read nor written.
TEST(FileNames, NamesThatAreNotUtf8AreNeverReadOrWritten)
{
    const auto dir = freshFolder("utf8");
    writeRawName(dir, "caf\xe9.sorv", "raw");
    ASSERT_EQ(::mkdir((dir.getFullPathName().toStdString() + "/bad\xff\xfe").c_str(), 0755), 0);
    writeRawName(dir.getChildFile(juce::String::fromUTF8("bad\xff\xfe")), "p.sorv", "inside");
    writeRawName(dir, "caf\xc3\xa9.sorv", "proper");

    struct Case
    {
        juce::File file;
        bool faithful;
    };
    const Case cases[] {
        { asJuceSeesIt(dir, "caf\xe9.sorv"), false },
        { asJuceSeesIt(dir, "bad\xff\xfe").getChildFile("p.sorv"), false },
        { asJuceSeesIt(dir, "bad\xff\xfe").getChildFile("new.sorv"), false },
        { asJuceSeesIt(dir, "caf\xc3\xa9.sorv"), true },
        { dir.getChildFile("missing.sorv"), true },
        { dir, true },
    };
    auto p = makeProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.getFullPathName());
        EXPECT_EQ(SafeFileIO::nameIsFaithful(c.file), c.faithful);
        if (c.faithful)
            continue;
        EXPECT_EQ(ProcessorActionOps::loadPresetFromFileWithStatus(*p, c.file), PresetFileStatus::nameNotUtf8);
        const auto saved = ProcessorActionOps::savePresetToFileWithResult(*p, c.file);
        EXPECT_TRUE(saved.failed());
        EXPECT_TRUE(saved.getErrorMessage().contains("UTF-8")) << saved.getErrorMessage();
    }
    // Nothing was written under the names JUCE made up.
    EXPECT_EQ(countRawEntries(dir, false), 3);
    EXPECT_EQ(countRawEntries(asJuceSeesIt(dir, "caf\xe9.sorv").getParentDirectory(), true), 2);

    const std::string valid = "caf\xc3\xa9", invalid[] { "caf\xe9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82" };
    EXPECT_TRUE(SorvaneUtils::isValidUtf8(valid.data(), valid.size()));
    for (const auto& s : invalid)
        EXPECT_FALSE(SorvaneUtils::isValidUtf8(s.data(), s.size())) << s;
}

//==============================================================================
// A state chunk that is not restored says why, and changes nothing.
TEST(StateChunkRestore, EachBadChunkHasItsOwnStatus)
{
    auto chunk = [](const std::string& text, juce::int32 declared) {
        std::string c = "VC2!";
        for (int i = 0; i < 4; ++i)
            c += static_cast<char>((static_cast<juce::uint32>(declared) >> (8 * i)) & 0xFF);
        return c + text + std::string(1, '\0');
    };
    auto ofText = [&chunk](const std::string& text) { return chunk(text, static_cast<juce::int32>(text.size() + 1)); };
    std::string deep = "<TrubaxonState format=\"2\">";
    for (int i = 0; i < 40; ++i)
        deep += "<a>";
    for (int i = 0; i < 40; ++i)
        deep += "</a>";
    deep += "</TrubaxonState>";
    const std::string good = "<TrubaxonState format=\"2\"><NonParams/></TrubaxonState>";
    const std::string utf16 { '\xff', '\xfe', '<', '\0', 'a', '\0', '/', '\0', '>', '\0' };

    struct Case
    {
        const char* label;
        std::string bytes;
        PresetFileStatus status;
    };
    const Case cases[] {
        { "good", ofText(good), PresetFileStatus::loaded },
        { "size 0", "", PresetFileStatus::empty },
        { "wrong magic", "VC3!" + ofText(good).substr(4), PresetFileStatus::notAStateChunk },
        { "garbage", "\x01\x02garbage", PresetFileStatus::notAStateChunk },
        { "raw XML", good, PresetFileStatus::chunkIsXmlText },
        { "UTF-16 text", utf16, PresetFileStatus::chunkIsUtf16Text },
        { "magic only", "VC2!\x01", PresetFileStatus::chunkTooShort },
        { "length 0", chunk(good, 0), PresetFileStatus::chunkBadLength },
        { "negative length", chunk(good, -5), PresetFileStatus::chunkBadLength },
        { "truncated", ofText(good).substr(0, 30), PresetFileStatus::chunkTruncated },
        { "over the limit", ofText("<TrubaxonState>" + std::string(PresetXmlSerializer::maxDocumentBytes, ' ') + "</TrubaxonState>"),
          PresetFileStatus::tooLarge },
        { "too deep", ofText(deep), PresetFileStatus::xmlTooDeep },
        { "not ours", ofText("<Other/>"), PresetFileStatus::notAPreset },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto p = makeProcessor();
        setPlain(*p, "inlevel", 0.9f);
        const auto before = stateText(*p);
        EXPECT_EQ(ProcessorActionOps::restoreStateChunk(*p, c.bytes.data(), c.bytes.size()), c.status);
        if (c.status != PresetFileStatus::loaded)
        {
            EXPECT_EQ(stateText(*p), before);
        }
    }
}

namespace
{
// The real calls, except that renameat2's no-replace flag is unknown, as on a file system
// without it: the rename falls back to link and unlink, or to a folder made for the move.
class NoRenameat2 : public SafeFileIO::FileSystemCalls
{
public:
    int renameNoReplace(const char*, const char*) override
    {
        errno = EINVAL;
        return -1;
    }
};

juce::String contentsOf(const juce::File& f)
{
    return f.isDirectory() ? "folder:" + namesIn(f).joinIntoString(",") : "file:" + f.loadFileAsString();
}
} // namespace

// A rename never replaces what is at the new name, a file or a folder, empty or not; both stay
// as they were. A free name, also in a sub-folder, takes the entry. The same holds where the file
// system cannot rename without replacing.
TEST(SafeRename, NeverReplacesAnExistingEntry)
{
    SafeFileIO::FileSystemCalls& native = SafeFileIO::FileSystemCalls::system();
    NoRenameat2 fallback;
    struct Case
    {
        const char* what;
        bool fromFolder;
        const char* to;
        int error;
    };
    const Case cases[] = {
        { "file onto a free name", false, "Free.sorv", 0 },
        { "file into a sub-folder", false, "Sub/Free.sorv", 0 },
        { "file onto a file", false, "Other.sorv", EEXIST },
        { "file onto an empty folder", false, "Empty", EEXIST },
        { "file into a missing folder", false, "nosuch/z.sorv", ENOENT },
        { "folder onto a free name", true, "Free", 0 },
        { "folder onto an empty folder", true, "Empty", EEXIST },
        { "folder onto a folder with files", true, "Sub", EEXIST },
        { "folder onto a file", true, "Other.sorv", EEXIST },
        { "folder into itself", true, "Live/inner", EINVAL },
        { "folder into a missing folder", true, "nosuch/z", ENOENT },
    };
    for (auto* calls : { &native, static_cast<SafeFileIO::FileSystemCalls*>(&fallback) })
        for (const auto& tc : cases)
        {
            SCOPED_TRACE(juce::String(tc.what) + (calls == &native ? " (renameat2)" : " (fallback)"));
            const auto dir = freshFolder("rename");
            ASSERT_TRUE(dir.getChildFile("Tone.sorv").replaceWithText("tone bytes"));
            ASSERT_TRUE(dir.getChildFile("Other.sorv").replaceWithText("other bytes"));
            ASSERT_TRUE(dir.getChildFile("Empty").createDirectory());
            ASSERT_TRUE(dir.getChildFile("Sub/kept.sorv").create());
            ASSERT_TRUE(dir.getChildFile("Live/set.sorv").create());
            const auto from = dir.getChildFile(tc.fromFolder ? "Live" : "Tone.sorv");
            const auto to = dir.getChildFile(tc.to);
            const auto fromBefore = contentsOf(from);
            const auto toBefore = to.exists() ? contentsOf(to) : juce::String();

            EXPECT_EQ(SafeFileIO::renameWithoutReplacing(from, to, *calls), tc.error) << std::strerror(tc.error);
            if (tc.error == 0)
            {
                EXPECT_FALSE(from.exists());
                EXPECT_EQ(contentsOf(to), fromBefore);
            }
            else
            {
                EXPECT_EQ(contentsOf(from), fromBefore);
                EXPECT_EQ(to.exists() ? contentsOf(to) : juce::String(), toBefore);
            }
            // Nothing else came or went (no name left over from a fallback).
            EXPECT_EQ(namesIn(dir).size(), tc.error == 0 && juce::String(tc.to).contains("/") ? 4 : 5)
                << namesIn(dir).joinIntoString(",");
            dir.deleteRecursively();
        }
}
