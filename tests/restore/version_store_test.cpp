// The listings kept for "Find in all revisions": each path and version once, the cache
// file read back exactly, and a damaged or foreign file read as no cache at all.
#include "restore/version_store.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Entry(const std::string& path, const std::string& size, const std::string& hash)
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE " + size + " 2024-04-30 22:00:01 " + hash + " " + path;
}

// AddListedLine appends an id to versions only for a file line. Commit then stores the revision
// with these ids. The description uses the same date formula as Ref, so Ref(n) names the revision
// stored for n.
void AddRevision(VersionStore& store, int number, const std::vector<std::string>& lines)
{
    std::vector<VersionStore::VersionId> versions;
    for (const std::string& line : lines)
        store.AddListedLine(line, versions);
    store.Commit(number, "revision " + std::to_string(number) + " created at 2024-05-0" + std::to_string(number % 10) +
                             " 10:00",
                 versions);
}

RevisionRef Ref(int number)
{
    return {number, "revision " + std::to_string(number) + " created at 2024-05-0" + std::to_string(number % 10) +
                        " 10:00"};
}

// Everything the store holds, as text, for comparing two stores.
std::string Dump(const VersionStore& store)
{
    // Identity, each revision, and each version's path, size, time and hash go into one string, so
    // two stores compare equal only if all of these agree.
    std::string text = store.Identity() + "|";
    for (const VersionStore::Revision& revision : store.Revisions()) {
        text += std::to_string(revision.number) + " " + revision.description + ":";
        for (const VersionStore::VersionId v : revision.versions)
            text += std::string(store.Path(store.PathOf(v))) + "," + std::string(store.Size(v)) + "," +
                    std::string(store.Time(v)) + "," + std::string(store.Hash(v)) + ";";
    }
    return text;
}

class VersionStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The identity is two lines, storage then snapshot id, in the same form SnapshotIdentity
        // returns at the end of this file.
        m_store.Reset("file:///storage\ndocs\n");
        AddRevision(m_store, 3, {Entry("docs/report.txt", "10", "aa11"), Entry("docs/", "0", ""),
                                 Entry("b\xe9.txt", "5", "BB22")});
        AddRevision(m_store, 7, {Entry("docs/report.txt", "10", "aa11"), Entry("notes.txt", "7", "")});
    }

    VersionStore m_store;
};

// Three paths (report, bé, notes) and three versions: "docs/" is a folder and adds nothing.
// Revision 7 reuses version 0 for the unchanged report, and notes.txt keeps an empty hash.
TEST_F(VersionStoreTest, KeepsEachPathAndVersionOnceAndNoFolders)
{
    EXPECT_EQ(m_store.PathCount(), 3u);
    EXPECT_EQ(m_store.VersionCount(), 3u);
    ASSERT_EQ(m_store.Revisions().size(), 2u);
    EXPECT_EQ(m_store.Revisions()[0].versions, std::vector<VersionStore::VersionId>({0, 1}));
    EXPECT_EQ(m_store.Revisions()[1].versions[0], m_store.Revisions()[0].versions[0]);
    EXPECT_EQ(m_store.Hash(m_store.Revisions()[0].versions[1]), "BB22");
}

// Parse needs the same identity set by Reset and the same repository path given to Serialize.
TEST_F(VersionStoreTest, ReadsBackWhatItWrote)
{
    const std::string bytes = m_store.Serialize("/home/u/Docs");
    VersionStore read;
    read.Reset(m_store.Identity());
    ASSERT_TRUE(read.Parse(bytes, "/home/u/Docs"));
    EXPECT_EQ(Dump(read), Dump(m_store));
    // A store read from the file takes new revisions like the one that wrote it.
    AddRevision(read, 12, {Entry("docs/report.txt", "10", "aa11"), Entry("docs/report.txt", "11", "cc33")});
    // Revision 12 reuses the report version with size 10 and hash aa11, and only the size 11, cc33
    // version is new, which makes 4.
    EXPECT_EQ(read.VersionCount(), 4u);
}

// Another repository path or another identity makes Parse fail, and a failed Parse leaves no
// revisions.
TEST_F(VersionStoreTest, AFileOfAnotherRepositoryOrSnapshotIsNoCache)
{
    const std::string bytes = m_store.Serialize("/home/u/Docs");
    VersionStore read;
    read.Reset(m_store.Identity());
    EXPECT_FALSE(read.Parse(bytes, "/home/u/Other"));
    read.Reset("file:///elsewhere\ndocs\n");
    EXPECT_FALSE(read.Parse(bytes, "/home/u/Docs"));
    EXPECT_TRUE(read.Revisions().empty());
}

// Every shorter prefix and every single byte flipped by XOR 0x21 is rejected. Each time the store
// is left with no revisions and no paths.
TEST_F(VersionStoreTest, ADamagedFileIsNoCache)
{
    const std::string bytes = m_store.Serialize("/r");
    VersionStore read;
    for (size_t length = 0; length < bytes.size(); ++length) {
        read.Reset(m_store.Identity());
        EXPECT_FALSE(read.Parse(bytes.substr(0, length), "/r")) << "cut at " << length;
        EXPECT_TRUE(read.Revisions().empty());
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x21);
        read.Reset(m_store.Identity());
        EXPECT_FALSE(read.Parse(damaged, "/r")) << "byte " << at;
        EXPECT_EQ(read.PathCount(), 0u);
    }
}

// KeepOnly returns true when it dropped something. A revision counts as the same only if both
// number and description match, so 7 with a new date is dropped like the absent 3.
TEST_F(VersionStoreTest, RevisionsTheJobNoLongerHasAreDropped)
{
    // 3 is gone; 7 now is another revision (another creation time).
    EXPECT_TRUE(m_store.KeepOnly({Ref(12), {7, "revision 7 created at 2025-01-01 00:00"}}));
    EXPECT_TRUE(m_store.Revisions().empty());

    m_store.Reset("id");
    AddRevision(m_store, 3, {Entry("old.txt", "1", "aa")});
    AddRevision(m_store, 7, {Entry("new.txt", "1", "bb")});
    // Both stored revisions are in the list, so nothing is dropped and the result is false.
    EXPECT_FALSE(m_store.KeepOnly({Ref(3), Ref(7)}));
    EXPECT_TRUE(m_store.KeepOnly({Ref(7)}));
    // What only the dropped revision held is not written any more.
    VersionStore read;
    read.Reset("id");
    ASSERT_TRUE(read.Parse(m_store.Serialize("/r"), "/r"));
    // old.txt belonged only to revision 3, so after KeepOnly the serialized file holds just
    // new.txt.
    EXPECT_EQ(read.PathCount(), 1u);
    EXPECT_EQ(read.Path(0), "new.txt");
    EXPECT_NE(read.Find(Ref(7)), nullptr);
    EXPECT_EQ(read.Find(Ref(3)), nullptr);
}

class VersionCacheFileTest : public testsupport::FreshProfile {};

// Each repository gets its own file under the profile's cache folder. A file saved for one
// identity loads as empty under another identity, or when its bytes are damaged, even if the store
// already held revisions before the call.
TEST_F(VersionCacheFileTest, LivesUnderTheCacheFolderAndIsOnlyReadForItsSnapshot)
{
    const std::string repository = m_root / "Docs";
    const std::string path = VersionCachePath(repository);
    EXPECT_EQ(path.rfind(m_root / "cache/meridox/versions/", 0), 0u) << path;
    EXPECT_NE(path, VersionCachePath(m_root / "Other"));

    // No preferences file: no identity, nothing read.
    EXPECT_EQ(SnapshotIdentity(repository), "");
    testsupport::WriteFile(repository + "/.tessellor/preferences",
                           "[{\"name\": \"gui1\", \"id\": \"u-h-job1-Docs\", \"storage\": \"file:///s\"}]");
    const std::string identity = SnapshotIdentity(repository);
    EXPECT_EQ(identity, "file:///s\nu-h-job1-Docs\n");

    VersionStore store;
    store.Reset(identity);
    AddRevision(store, 3, {Entry("a.txt", "1", "aa")});
    std::string error;
    ASSERT_TRUE(SaveVersionCache(path, store.Serialize(repository), error)) << error;

    VersionStore loaded;
    LoadVersionCache(path, repository, identity, loaded);
    EXPECT_EQ(Dump(loaded), Dump(store));
    LoadVersionCache(path, repository, "file:///other\nu-h-job1-Docs\n", loaded);
    EXPECT_TRUE(loaded.Revisions().empty());
    testsupport::WriteFile(path, "garbage");
    LoadVersionCache(path, repository, identity, loaded);
    EXPECT_TRUE(loaded.Revisions().empty());
}

}  // namespace
