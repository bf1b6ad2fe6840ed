/*
 * Exercises FileHandle against real files under /tmp: mode checks in the constructor, the name
 * part of a path, reading and reopening, and exclusive creation. The tests share no state, and
 * those that create files remove them at the end.
 */
#include "com/FileHandle.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

using com::FileHandle;

TEST(FileHandle, RefusesAFileWithNeitherReadNorWrite)
{
    try {
        FileHandle f("x", false, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid file mode");
    }
}

TEST(FileHandle, FileNameOfAPath)
{
    struct Row { const char* path; const char* name; };
    // Trailing blanks are dropped from the name, but a blank inside it stays, as in "c d". A path
    // that ends in a slash still returns true and replaces "stale" with an empty name.
    const Row rows[] = {{"dir/name.dqz  ", "name.dqz"}, {"name.dqz", "name.dqz"}, {"dir/", ""},
                        {"C:/jobs/part.x", "part.x"}, {"a/b/c d", "c d"}};
    for (const Row& r : rows) {
        std::string name = "stale";
        EXPECT_TRUE(FileHandle::get_filename(r.path, name));
        EXPECT_EQ(name, r.name) << r.path;
    }
}

TEST(FileHandle, ReadsPastTheEndAndReopens)
{
    char tmpl[] = "/tmp/comfhXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    FileHandle f(tmpl, true, false);
    EXPECT_EQ(f.get_file_size(), 5);
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.open()); // already open: nothing new
    char buf[16];
    int got = -1;
    // Asking for 16 bytes of a 5-byte file is a success with got set to 5, not an error.
    EXPECT_TRUE(f.read_data(buf, sizeof buf, got));
    EXPECT_EQ(got, 5);
    EXPECT_TRUE(f.close());
    ASSERT_TRUE(f.open());
    // Reopening starts at the first byte again, so these two bytes are "he".
    EXPECT_TRUE(f.read_data(buf, 2, got));
    EXPECT_EQ(std::string(buf, 2), "he");
    unlink(tmpl);
    FileHandle missing("/nonexistent/folder/file", true, false);
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.get_file_size(), -1);
}

TEST(FileHandle, CreateNewNeverTakesAnExistingFile)
{
    char dir[] = "/tmp/comfhdXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/a.log";
    EXPECT_TRUE(FileHandle::create_new(path));
    EXPECT_FALSE(FileHandle::create_new(path));
    unlink(path.c_str());
    rmdir(dir);
}
