/*
 * Checks the game's system layer on the real file system: path mapping and case-blind lookup kept
 * inside the game folder, profile files rewritten around lines they do not own, typed registry
 * values, cleanup of atomic-save temporaries, code-page conversion and a named mutex. Most tests
 * set up ScopedGameFolders so every path lands in a scratch game and settings folder. The
 * Set...Failure hooks force writes to fail, and each test switches them back off before going on.
 */
#include "platform/system/AtomicFile.h"
#include "platform/system/Encoding.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Profile.h"
#include "platform/system/Registry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

using testsupport::ScopedGameFolders;

TEST(Paths, BackslashMappedOnlyAtCharacterBoundaries)
{
    // A backslash between single-byte characters becomes a slash.
    EXPECT_EQ(plat::MapSeparators("Image\\Interface1.vpi"), "Image/Interface1.vpi");
    // 0x5C as the trail byte of a double-byte character stays.
    EXPECT_EQ(plat::MapSeparators("MUSIC\\\x95\x5C.kvm"), "MUSIC/\x95\x5C.kvm");
}

TEST(Paths, ResolvesCaseInsensitivelyInsideTheGameFolder)
{
    ScopedGameFolders folders;
    std::filesystem::create_directories(folders.game() + "/Image");
    testsupport::WriteFile(folders.game() + "/Image/Interface1.vpi", "x");
    // Each component is matched against the directory entries regardless of case, so the result
    // carries the spelling on disk.
    EXPECT_EQ(plat::GamePath("IMAGE\\interface1.VPI"), folders.game() + "/Image/Interface1.vpi");
    // Missing components keep their spelling.
    EXPECT_EQ(plat::GamePath("image\\Temp\\new.vpi"), folders.game() + "/Image/Temp/new.vpi");
}

TEST(Paths, TheGameFolderResolverNeverLeavesItsRoot)
{
    ScopedGameFolders folders;
    const std::string game = folders.game();
    std::filesystem::create_directories(game + "/Image");
    // Each path here climbs above its root or starts at the file system's root, and both GamePath
    // and ResolveIn answer empty text.
    const char* outside[] = {"..\\x", "Image\\..\\..\\x", "\\etc\\passwd", "Image/../../x", "..", "a\\..\\..\\b"};
    for (const char* p : outside) {
        EXPECT_EQ(plat::GamePath(p), "") << p;
        EXPECT_EQ(plat::ResolveIn(game + "/Image", p), "") << p;
    }
    // ResolveIn refuses an absolute path outright.
    EXPECT_EQ(plat::ResolveIn(game, "/abs/path"), "");
    // A '..' that stays inside is walked back.
    EXPECT_EQ(plat::GamePath("image\\Temp\\..\\x.vpi"), game + "/Image/x.vpi");
    // A leading '.' component adds nothing to the path.
    EXPECT_EQ(plat::GamePath(".\\Image"), game + "/Image");
    // A caller's own full path is taken as it stands.
    EXPECT_EQ(plat::GamePath(game + "/IMAGE"), game + "/Image");
}

TEST(Profile, SettingsFilesThatAreFoldersReadAsAbsent)
{
    ScopedGameFolders folders;
    // The option file and a settings file are each made into a directory: reads give the defaults,
    // writes fail, and the directory is left standing.
    for (const std::string& f : {plat::OptionFilePath(), folders.settings() + "/settings.ini"}) {
        std::filesystem::create_directories(f);
        EXPECT_EQ(plat::GetProfileInt(f, "Key", "Key1", 7), 7) << f;
        EXPECT_EQ(plat::GetProfileString(f, "System", "RegistryKey", "dflt"), "dflt") << f;
        EXPECT_FALSE(plat::WriteProfileString(f, "Key", "Key1", "1")) << f;
        EXPECT_TRUE(std::filesystem::is_directory(f));
    }
}

TEST(Profile, ReadDefaultsWriteAndKeepOtherLines)
{
    ScopedGameFolders folders;
    std::string f = plat::OptionFilePath();
    // CRLF line ends, a comment line and spaces around a value are all in the starting text.
    testsupport::WriteFile(f, "; comment\r\n[Key]\r\nKey1=30\r\n[Sound]\r\nBGM = 80 \r\n");
    // Section and key names match regardless of case.
    EXPECT_EQ(plat::GetProfileInt(f, "key", "KEY1", 7), 30);
    EXPECT_EQ(plat::GetProfileInt(f, "Key", "Key2", 7), 7);
    // The spaces around " 80 " are trimmed on read.
    EXPECT_EQ(plat::GetProfileString(f, "Sound", "BGM", "x"), "80");
    ASSERT_TRUE(plat::WriteProfileString(f, "Key", "Key2", "31"));
    // A section not yet in the file is added by the write.
    ASSERT_TRUE(plat::WriteProfileString(f, "NOTE", "Type", "2"));
    EXPECT_EQ(plat::GetProfileInt(f, "Key", "Key2", 0), 31);
    EXPECT_EQ(plat::GetProfileInt(f, "NOTE", "Type", 0), 2);
    auto bytes = testsupport::ReadFile(f);
    std::string text(bytes.begin(), bytes.end());
    // The comment and the untouched BGM line keep their exact bytes through both writes.
    EXPECT_NE(text.find("; comment\r\n"), std::string::npos);
    EXPECT_NE(text.find("BGM = 80"), std::string::npos);
    // With the hook on, the write reports false and the stored 30 stays.
    plat::SetProfileWriteFailure(true);
    EXPECT_FALSE(plat::WriteProfileString(f, "Key", "Key1", "1"));
    plat::SetProfileWriteFailure(false);
    EXPECT_EQ(plat::GetProfileInt(f, "Key", "Key1", 0), 30);
    // A size of 2 holds one character and the terminator, so "80" comes back as "8" with a count
    // of 1.
    char small[3];
    EXPECT_EQ(plat::GetProfileString(f, "Sound", "BGM", "", small, 2), 1u);
    EXPECT_STREQ(small, "8");
}

TEST(Registry, TypedValuesPersist)
{
    ScopedGameFolders folders;
    const std::string key = "SOFTWARE\\Test";
    uint32_t d = 0;
    float fl = 0;
    // A value never written reads as absent.
    EXPECT_FALSE(plat::RegGetDword(key, "EQ", &d));
    ASSERT_TRUE(plat::RegSetDword(key, "EQ", 3));
    ASSERT_TRUE(plat::RegSetFloat(key, "3DEffectLevel", 0.75f));
    ASSERT_TRUE(plat::RegGetDword(key, "EQ", &d));
    EXPECT_EQ(d, 3u);
    ASSERT_TRUE(plat::RegGetFloat(key, "3DEffectLevel", &fl));
    EXPECT_FLOAT_EQ(fl, 0.75f);
    EXPECT_FALSE(plat::RegGetDword(key, "3DEffectLevel", &d)); // type is kept
}

// The pid of a process that has ended (and been reaped).
pid_t GonePid()
{
    // Forked and reaped at once, so its pid names no running process unless the system hands it
    // out again.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(AtomicFile, TemporariesOfGoneWritersAreTakenBackOthersStay)
{
    ScopedGameFolders folders;
    const std::string dir = folders.settings();
    // The cleanup may take back only the option file's temporaries that end in a pid whose process
    // is gone.
    const std::string gone = std::to_string(GonePid());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool stays;
    } cases[] = {
        {"option.ini.tmp" + gone, false},
        {"option.ini.tmp" + self, true}, // its writer still runs
        {"option.ini.tmp1", true},       // so does init
        {"registry.txt.tmp" + gone, true}, // another file's
        {"option.ini.tmp" + gone + "x", true},
        {"option.ini.tmp", true},
        {"xoption.ini.tmp" + gone, true},
        {"option.ini", true},
    };
    // Every case gets a one-byte file under its name.
    for (const Case& c : cases) testsupport::WriteFile(dir + "/" + c.name, std::string("x"));
    // A directory under a temporary-style name is not a file, and the cleanup leaves it.
    std::filesystem::create_directories(dir + "/option.ini.tmp" + gone + "0"); // no file
    // Of all the names, only "option.ini.tmp" followed by the gone pid qualifies.
    EXPECT_EQ(plat::RemoveStaleTemporaries(dir + "/option.ini"), 1);
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(dir + "/" + c.name), c.stays) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/option.ini.tmp" + gone + "0"));
    // A save still works, and leaves nothing beside its file.
    ASSERT_TRUE(plat::WriteFileAtomic(dir + "/option.ini", "y", 1));
    EXPECT_FALSE(std::filesystem::exists(dir + "/option.ini.tmp" + self));
}

TEST(Encoding, RoundTripsChineseAndKorean)
{
    std::string cp = "补丁已经安装完成";
    std::string utf = plat::Cp936ToUtf8(cp);
    EXPECT_EQ(utf, reinterpret_cast<const char*>(u8"补丁已经安装完成"));
    // Converting back gives the exact starting bytes.
    EXPECT_EQ(plat::Utf8ToCp936(utf), cp);
    std::string ko = "경고";
    EXPECT_EQ(plat::Cp936ToUtf8(ko), reinterpret_cast<const char*>(u8"경고"));
}

TEST(NamedMutex, SecondCreateFailsUntilClosed)
{
    ScopedGameFolders folders;
    plat::NamedMutex a, b;
    // The name is held process-wide: a second object in this same process cannot take it while the
    // first has it.
    ASSERT_TRUE(a.Create("V7TestMutex"));
    EXPECT_FALSE(b.Create("V7TestMutex"));
    // Close gives the name up, so the second object can now take it.
    a.Close();
    EXPECT_TRUE(b.Create("V7TestMutex"));
}
