// File names that are not well-formed UTF-8, as a downloaded preset pack or a damaged disk can
// hold, in every folder the plug-in lists: JUCE's String from UTF-8 once sized its buffer by the
// decoded text and copied the raw bytes past it (cmake/PatchJuceCore.cmake mends juce_core). Run
// under AddressSanitizer by scripts/sanitize; without a sanitizer the overrun corrupts the heap.
// A listed entry must be the file on the disk, byte for byte, or be left out: never another name
// that a later load, copy, rename or delete would act on.

#include "EditorTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
struct MalformedForm
{
    const char* what;
    std::string lead; // right after the first character
    std::string tail; // after everything, suffix included
};

// Each malformed form, followed by a long run of characters: the further the real end lies behind
// the point where JUCE's decoding count stopped, the further its copy ran past the buffer.
const std::vector<MalformedForm>& malformedForms()
{
    static const std::vector<MalformedForm> forms {
        { "overlong NUL", "\xc0\x80", "" },
        { "overlong slash, two bytes", "\xc0\xaf", "" },
        { "overlong slash, three bytes", "\xe0\x80\xaf", "" },
        { "lone continuation bytes", "\x80\xbf", "" },
        { "surrogate", "\xed\xa0\x80", "" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", "" },
        { "truncated sequence", "\xe2\x82", "" },
        { "byte that is never UTF-8", "\xff", "" },
        { "sequence cut by the end of the name", "", "\xf0\x9f\x98" },
    };
    return forms;
}

// Names at the edges of well-formed UTF-8 (U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF,
// U+10000, U+10FFFF) and an everyday one: the check that leaves malformed names out keeps these.
const std::vector<std::string>& wellFormedStems()
{
    static const std::vector<std::string> stems {
        "good",
        "Gr\xc3\xbcn \xe2\x9c\x93 \xf0\x9d\x84\x9e",
        "edges \xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
    };
    return stems;
}

std::string malformedName(const MalformedForm& form, const std::string& suffix)
{
    return "x" + form.lead + std::string(180, '0') + suffix + form.tail;
}

std::string printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes)
    {
        if (c >= 0x20 && c < 0x7f)
            out += static_cast<char>(c);
        else
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string raw(const juce::String& s)
{
    return s.toRawUTF8();
}

// Files are made, read and removed by their bytes, never through JUCE's strings.
bool writeRaw(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(fd) == 0 && ok;
}

std::string readRaw(const std::string& path)
{
    std::string content;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "(unreadable)";
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return content;
}

bool isRawDirectory(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::set<std::string> rawEntries(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str()))
    {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

void removeRawTree(const std::string& path)
{
    ::nftw(
        path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The names put in a folder: all of them, and the well-formed ones, which any listing must show.
struct PutNames
{
    std::vector<std::string> all, wellFormed;
};

// Fills `dir` with a file of each malformed form ending in `suffix`, a malformed folder holding a
// good file, and the well-formed names. Each file holds its own name.
PutNames fillWithNames(const std::string& dir, const std::string& suffix)
{
    PutNames put;
    for (const auto& form : malformedForms())
    {
        put.all.push_back(malformedName(form, suffix));
        EXPECT_TRUE(writeRaw(dir + "/" + put.all.back(), put.all.back())) << form.what << " in " << dir;
    }
    put.all.push_back(malformedName(malformedForms().front(), " folder"));
    EXPECT_EQ(::mkdir((dir + "/" + put.all.back()).c_str(), 0755), 0);
    EXPECT_TRUE(writeRaw(dir + "/" + put.all.back() + "/good" + suffix, "good"));
    for (const auto& stem : wellFormedStems())
    {
        put.wellFormed.push_back(stem + suffix);
        put.all.push_back(put.wellFormed.back());
        EXPECT_TRUE(writeRaw(dir + "/" + put.all.back(), put.all.back()));
    }
    return put;
}

// Every listed path is an entry of `dir` with exactly its bytes, and a file put there and listed
// holds its own name, so it is that file; every well-formed name put there is listed.
void expectListedFaithfully(const std::vector<std::string>& listedPaths, const std::string& dir, const PutNames& put,
                            const char* where)
{
    const auto onDisk = rawEntries(dir);
    const std::set<std::string> putNames(put.all.begin(), put.all.end());
    std::set<std::string> listedNames;
    for (const auto& path : listedPaths)
    {
        if (path.rfind(dir + "/", 0) != 0)
        {
            ADD_FAILURE() << where << ": " << printable(path) << " lies outside " << printable(dir);
            continue;
        }
        const auto name = path.substr(dir.size() + 1);
        listedNames.insert(name);
        EXPECT_EQ(onDisk.count(name), 1u) << where << ": listed " << printable(name) << " is no entry of the folder";
        if (putNames.count(name) != 0 && !isRawDirectory(path))
        {
            EXPECT_EQ(readRaw(path), name) << where << ": " << printable(name) << " is another file";
        }
    }
    for (const auto& name : put.wellFormed)
        EXPECT_EQ(listedNames.count(name), 1u) << where << ": " << printable(name) << " is not listed";
}

std::vector<std::string> pathsOf(const juce::Array<juce::File>& files)
{
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(raw(f.getFullPathName()));
    return paths;
}

// The entries a finished list holds.
std::vector<std::string> pathsOf(const juce::DirectoryContentsList& list)
{
    std::vector<std::string> paths;
    for (int i = 0; i < list.getNumFiles(); ++i)
        paths.push_back(raw(list.getFile(i).getFullPathName()));
    return paths;
}

juce::TreeViewItem* subItemNamed(juce::TreeViewItem& parent, const std::string& path)
{
    for (int i = 0; i < parent.getNumSubItems(); ++i)
        if (auto* item = parent.getSubItem(i); item != nullptr && raw(item->getUniqueName()) == path)
            return item;
    return nullptr;
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Whether a list has sent a change message: it sends one when a scan ends (if anything listens),
// so from then on its state is read on the message thread after the scanning thread wrote it.
struct ChangeSeen : juce::ChangeListener
{
    explicit ChangeSeen(juce::DirectoryContentsList& l) : list(l) { list.addChangeListener(this); }
    ~ChangeSeen() override { list.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { seen = true; }
    bool scanEnded() const { return seen && !list.isStillLoading(); }

    juce::DirectoryContentsList& list;
    bool seen = false;
};

//==============================================================================
// The malformed names in the presets folder, a presets sub-folder and the user impulse-response
// folder before the editor opens: its presets browser starts scanning at once.
class MalformedNamesInTheEditor : public Editor
{
protected:
    void SetUp() override
    {
        processor = makeProcessor(); // makes the presets and impulse-response folders
        presetsDir = raw(Trubaxon::getDefaultPresetsDirFullPath());
        irDir = withoutTrailingSlash(raw(Trubaxon::getIRUserDirName()));
        subDir = presetsDir + "/Pack";
        ASSERT_EQ(::mkdir(subDir.c_str(), 0755), 0);
        made.push_back(subDir);
        const auto suffix = raw(Trubaxon::fileSuffix);
        inPresets = fillWithNames(presetsDir, suffix);
        inPresets.wellFormed.push_back("Pack");
        inSub = fillWithNames(subDir, suffix);
        inIRs = fillWithNames(irDir, ".wav");
        for (const auto& name : inPresets.all)
            made.push_back(presetsDir + "/" + name);
        for (const auto& name : inIRs.all)
            made.push_back(irDir + "/" + name);
        editor.reset(dynamic_cast<TorlinAudioProcessorEditor*>(processor->createEditor()));
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override
    {
        Editor::TearDown();
        for (const auto& path : made)
            removeRawTree(path);
    }

    // Lets the message loop run until `done` holds (at most about 20 s, for a loaded machine).
    static bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 1000; ++i)
        {
            if (done())
                return true;
            pump(20);
        }
        return done();
    }

    std::string presetsDir, subDir, irDir;
    PutNames inPresets, inSub, inIRs;
    std::vector<std::string> made; // removed by their bytes after each test
};
} // namespace

TEST_F(MalformedNamesInTheEditor, PresetsBrowserAndItsSubFolderListThemFaithfullyOrLeaveThemOut)
{
    auto* tree = dynamic_cast<juce::FileTreeComponent*>(root().presetsPanel->browser->getDisplayComponent());
    ASSERT_NE(tree, nullptr);
    auto& list = tree->directoryContentsList;
    ASSERT_EQ(raw(list.getDirectory().getFullPathName()), presetsDir);
    // The tree takes the list's entries on change messages and builds its items anew on each:
    // items are looked up again after every turn of the message loop.
    const auto packItem = [&]() -> juce::TreeViewItem* {
        auto* top = tree->getRootItem();
        return top != nullptr ? subItemNamed(*top, subDir) : nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] { return packItem() != nullptr && !list.isStillLoading(); }));
    expectListedFaithfully(pathsOf(list), presetsDir, inPresets, "presets folder");

    // The sub-folder, opened as a click on its box does. A file in it is selected only once its
    // scan has ended, so every entry has been read when the selection arrives.
    const juce::File good(juce::String::fromUTF8((subDir + "/" + inSub.wellFormed.front()).c_str()));
    ASSERT_TRUE(pumpUntil([&] {
        if (auto* pack = packItem(); pack != nullptr && !pack->isOpen())
            pack->setOpen(true);
        tree->setSelectedFile(good);
        return tree->getSelectedFile() == good;
    }));
    auto* pack = packItem();
    ASSERT_NE(pack, nullptr);
    std::vector<std::string> listedInSub;
    for (int i = 0; i < pack->getNumSubItems(); ++i)
        listedInSub.push_back(raw(pack->getSubItem(i)->getUniqueName()));
    expectListedFaithfully(listedInSub, subDir, inSub, "presets sub-folder");
}

TEST_F(MalformedNamesInTheEditor, ImpulseResponseFolderListsThemFaithfullyOrLeavesThemOut)
{
    // As the impulse-response chooser lists the folder where no desktop dialog is installed.
    const juce::File folder(juce::String::fromUTF8(irDir.c_str()));
    juce::FileBrowserComponent chooser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                       folder, nullptr, nullptr);
    auto* display = chooser.getDisplayComponent();
    ASSERT_NE(display, nullptr);
    // The browser starts scanning before anything listens to its list, and a scan that ends
    // unheard sends no message: scan again, heard.
    ChangeSeen scan(display->directoryContentsList);
    chooser.refresh();
    ASSERT_TRUE(pumpUntil([&] { return scan.scanEnded(); }));
    expectListedFaithfully(pathsOf(scan.list), irDir, inIRs, "impulse-response chooser");

    expectListedFaithfully(pathsOf(folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*")), irDir,
                           inIRs, "impulse-response folder, findChildFiles");
}

TEST_F(MalformedNamesInTheEditor, SharedImpulseResponsesAreCopiedFaithfullyOrLeftOut)
{
    const auto home = raw(juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName());
    const auto shared = home + "/shared impulse responses";
    const auto user = home + "/copied impulse responses";
    for (const auto& dir : { shared, user })
    {
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        made.push_back(dir);
    }
    const auto put = fillWithNames(shared, ".wav");

    TorlinAudioProcessor::copySharedIRFiles(juce::File(juce::String::fromUTF8(shared.c_str())),
                                            juce::File(juce::String::fromUTF8(user.c_str())));

    const auto sharedNames = rawEntries(shared);
    const auto copied = rawEntries(user);
    for (const auto& name : copied)
    {
        EXPECT_EQ(sharedNames.count(name), 1u) << printable(name) << " is no name of the shared folder";
        EXPECT_EQ(readRaw(user + "/" + name), name) << printable(name) << " is not a copy of its namesake";
    }
    for (const auto& name : put.wellFormed)
        EXPECT_EQ(copied.count(name), 1u) << printable(name) << " was not copied";
}

//==============================================================================
// What the listings rest on in JUCE itself.

// The directory iterator leaves malformed names out, since JUCE's string functions turn them into
// other names: an overlong '/' becomes a real one.
TEST(JuceDirectoryIterator, LeavesOutNamesThatAreNotWellFormedUtf8)
{
    EXPECT_EQ(raw(juce::String(juce::CharPointer_UTF8("a\xc0\xaf" "b")).toLowerCase()), "a/b");

    const auto folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("iterated");
    const auto dir = raw(folder.getFullPathName());
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const auto put = fillWithNames(dir, ".wav");

    std::set<std::string> listed;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        listed.insert(raw(entry.getFile().getFileName()));
    const std::set<std::string> expected(put.wellFormed.begin(), put.wellFormed.end());
    EXPECT_EQ(listed, expected);
    for (const auto& name : listed)
        if (expected.count(name) == 0)
            ADD_FAILURE() << "listed " << printable(name);
    removeRawTree(dir);
}

// A String made from UTF-8 holds exactly the bytes it was given, whatever they are. JUCE 7.0.5
// sized the buffer by the decoded text (an overlong NUL or a stray continuation byte decodes to 0)
// and copied every byte: a heap overrun, and a copy that grows takes only the counted bytes.
TEST(JuceStringFromUtf8, HoldsExactlyTheBytesOfMalformedText)
{
    using Make = juce::String (*)(const char*);
    const struct
    {
        const char* how;
        Make make;
    } makers[] = {
        { "String (CharPointer_UTF8)", [](const char* s) { return juce::String(juce::CharPointer_UTF8(s)); } },
        { "String (StringRef)", [](const char* s) { return juce::String(juce::StringRef(juce::String::CharPointerType(s))); } },
        { "String::fromUTF8", [](const char* s) { return juce::String::fromUTF8(s); } },
    };
    for (const auto& form : malformedForms())
    {
        const auto bytes = malformedName(form, ".sorv");
        for (const auto& maker : makers)
        {
            const auto s = maker.make(bytes.c_str());
            EXPECT_EQ(std::strlen(s.toRawUTF8()), bytes.size()) << maker.how << ", " << form.what;
            EXPECT_EQ(raw(s), bytes) << maker.how << ", " << form.what;
            auto grown = s; // shares the buffer, so appending copies what the buffer holds
            grown += "y";
            EXPECT_EQ(raw(grown), bytes + "y") << maker.how << ", " << form.what;
        }
    }
}
