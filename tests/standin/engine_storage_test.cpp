// What the storage holds and how the engine guards it: encryption, passwords, damage,
// interruption and restores that would leave the repository.
#include "engine_harness.h"

#include "platform/child_process.h"
#include "platform/file_util.h"
#include "platform/password_store.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using EngineStorage = EngineTest;

// The marker is repeated 2000 times, so an unencrypted copy of the letter would contain it many
// times over. The needle list below also holds the folder name, the file name and the password, so
// names and the key must not appear in storage either.
TEST_F(EngineStorage, StorageHoldsNoPlaintextOfFilesOrNames)
{
    const std::string marker = "PLAINTEXT-MARKER-4b1d9c";
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += marker + " line " + std::to_string(i) + "\n";
    WriteFile(Repo() + "/secret-name-q7z/letter.txt", text);
    WriteFile(Repo() + "/small.txt", marker);
    WriteRandomFile(Repo() + "/random.bin", 3u << 20, 11);
    // The 3 MiB random file (3u << 20 = 3145728 bytes, seed 11) yields a 64-byte slice taken at
    // the 1 MiB offset. That slice can only be found if the random content was stored unchanged.
    const std::string randomSlice = ReadFile(Repo() + "/random.bin").substr(1u << 20, 64);
    Init(Repo(), "plaintext-check");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);

    const auto files = FilesBelow(Store());
    // More than three stored files are required so that the scan covers real content and is not
    // trivially empty.
    ASSERT_GT(files.size(), 3u);
    for (const auto& path : files) {
        const std::string bytes = ReadFile(path);
        // Every stored file is searched for every needle. A failure names the file and only the
        // first 20 characters of the needle, so the test output does not echo the whole password.
        for (const std::string& needle :
             {marker, std::string("secret-name-q7z"), std::string("letter.txt"), randomSlice, m_password})
            EXPECT_EQ(bytes.find(needle), std::string::npos) << path << " holds " << needle.substr(0, 20);
    }
}

TEST_F(EngineStorage, WrongOrMissingPasswordFailsWithAClearError)
{
    WriteFile(Repo() + "/a.txt", "a");
    Init(Repo(), "password-check");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);

    // This replaces the entry the engine reads for this repository, as the later Remove of the
    // same key, which yields "no password is stored", shows.
    ASSERT_TRUE(platform::PasswordStore::Store(m_name + "_password", "not-the-password"));
    // Backup, list and restore must each fail the same way: one STORAGE_PASSWORD message
    // containing "Wrong password", an ERROR level, and no echo of the wrong password. args[2] is
    // the command, because every list starts with "-background", "-log".
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-background", "-log", "backup", "-stats"},
          std::vector<std::string>{"-background", "-log", "list"},
          std::vector<std::string>{"-background", "-log", "restore", "-r", "1", "-overwrite", "--"}}) {
        const EngineRun run = RunEngine(Repo(), args);
        EXPECT_NE(run.exitCode, 0) << args[2];
        const auto errors = run.Messages("STORAGE_PASSWORD");
        ASSERT_EQ(errors.size(), 1u) << run.Text();
        EXPECT_NE(errors[0].find("Wrong password"), std::string::npos) << errors[0];
        EXPECT_TRUE(run.HasLevel("ERROR"));
        EXPECT_EQ(run.Text().find("not-the-password"), std::string::npos);
    }

    // Once the entry is removed, the message must change to "no password is stored", so a missing
    // password is reported apart from a wrong one.
    ASSERT_TRUE(platform::PasswordStore::Remove(m_name + "_password"));
    const EngineRun missing = RunEngine(Repo(), {"-background", "-log", "list"});
    EXPECT_NE(missing.exitCode, 0);
    ASSERT_EQ(missing.Messages("STORAGE_PASSWORD").size(), 1u) << missing.Text();
    EXPECT_NE(missing.Messages("STORAGE_PASSWORD")[0].find("no password is stored"), std::string::npos);
}

TEST_F(EngineStorage, MissingStorageUnknownRevisionAndUninitializedRepositoryFail)
{
    WriteFile(Repo() + "/a.txt", "a");
    Init(Repo(), "failures");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);
    struct Case {
        std::string folder;
        std::vector<std::string> args;
        std::string id;
    };
    // Init never ran in this folder, so a backup there has no repository to open and must report
    // REPOSITORY_OPEN.
    const std::string bare = m_root / "bare";
    platform::MakeFolders(bare);
    // After one backup only revision 1 exists, so list and check of revision 9 fail. Cat asks
    // revision 1 for a file that was never backed up.
    const std::vector<Case> cases = {
        {Repo(), {"-background", "-log", "list", "-r", "9", "-files"}, "SNAPSHOT_NOT_FOUND"},
        {Repo(), {"-background", "-log", "check", "-r", "9"}, "SNAPSHOT_CHECK"},
        {Repo(), {"-background", "-log", "cat", "-r", "1", "nothere.txt"}, "SNAPSHOT_CAT"},
        {bare, {"-background", "-log", "backup", "-stats"}, "REPOSITORY_OPEN"},
    };
    for (const auto& c : cases) {
        const EngineRun run = RunEngine(c.folder, c.args);
        EXPECT_NE(run.exitCode, 0) << c.args[2];
        EXPECT_FALSE(run.Messages(c.id).empty()) << run.Text();
        ExpectAllLogLines(run);
    }
    // Moving the storage away leaves the repository folder intact, so the failure can only come
    // from opening the storage.
    ASSERT_EQ(::rename(Store().c_str(), (Store() + "-moved").c_str()), 0);
    const EngineRun gone = RunEngine(Repo(), {"-background", "-log", "backup", "-stats"});
    EXPECT_NE(gone.exitCode, 0);
    EXPECT_FALSE(gone.Messages("STORAGE_OPEN").empty()) << gone.Text();
}

TEST_F(EngineStorage, CheckDetectsADeletedAndAFlippedChunk)
{
    // Smaller than the smallest chunk: one chunk each.
    WriteRandomFile(Repo() + "/one.bin", 200000, 1);
    WriteRandomFile(Repo() + "/two.bin", 200000, 2);
    Init(Repo(), "damage");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);
    const EngineRun good = RunEngine(Repo(), {"-background", "-log", "check", "-r", "1"});
    ASSERT_EQ(good.exitCode, 0) << good.Text();
    EXPECT_FALSE(good.HasLevel("ERROR"));

    // Find the chunks of the two files: they are the only chunks of their size range.
    std::vector<std::string> contentChunks;
    for (const auto& path : FilesBelow(Store() + "/chunks")) {
        // st is zero-initialized and the stat result is not checked, so a path that fails stat
        // keeps size 0 and is skipped.
        struct stat st{};
        ::stat(path.c_str(), &st);
        if (st.st_size > 150000)
            contentChunks.push_back(path);
    }
    ASSERT_EQ(contentChunks.size(), 2u);

    // The deleted chunk is saved and written back with mode 0600 before the flip test. That way
    // exactly one chunk is damaged there, and CHUNK_MISSING must then be empty.
    const std::string saved = ReadFile(contentChunks[0]);
    ASSERT_EQ(::unlink(contentChunks[0].c_str()), 0);
    const EngineRun missing = RunEngine(Repo(), {"-background", "-log", "check", "-r", "1"});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_EQ(missing.Messages("CHUNK_MISSING").size(), 1u) << missing.Text();
    WriteFile(contentChunks[0], saved, 0600);

    std::string bytes = ReadFile(contentChunks[1]);
    // A single bit in the middle of the stored bytes is inverted. The size is unchanged, so check
    // must report CHUNK_CORRUPT exactly once rather than a missing chunk.
    bytes[bytes.size() / 2] ^= 0x01;
    WriteFile(contentChunks[1], bytes, 0600);
    const EngineRun flipped = RunEngine(Repo(), {"-background", "-log", "check", "-r", "1"});
    EXPECT_NE(flipped.exitCode, 0);
    EXPECT_EQ(flipped.Messages("CHUNK_CORRUPT").size(), 1u) << flipped.Text();
    EXPECT_TRUE(flipped.Messages("CHUNK_MISSING").empty());

    // A restore fails loudly, restores the intact file and leaves no partial file.
    const std::string target = CloneRepository("damaged-restore");
    const EngineRun restore = RunEngine(target, {"-background", "-log", "restore", "-r", "1", "-overwrite", "--"});
    EXPECT_NE(restore.exitCode, 0);
    EXPECT_EQ(restore.Messages("RESTORE_FAILED").size(), 1u) << restore.Text();
    const auto restored = FilesBelow(target);
    ASSERT_EQ(restored.size(), 2u);  // the preferences and the intact file
    for (const auto& path : restored)
        EXPECT_EQ(path.find(".tessellor-restore"), std::string::npos) << path;
}

TEST_F(EngineStorage, InterruptedBackupExitsWithOneAndTheNextBackupSucceeds)
{
    // 48 MiB is 48u << 20 = 50331648 bytes. At the 2 MB/s limit the upload needs about 24 s, far
    // longer than the wait for the first UPLOAD_PROGRESS line.
    WriteRandomFile(Repo() + "/large.bin", 48u << 20, 5);
    Init(Repo(), "interrupt");

    platform::ChildProcess child;
    // Slowed to 2 MB/s, so the backup is surely still running when interrupted.
    ASSERT_TRUE(child.Start({EnginePath(), "-background", "-log", "backup", "-stats", "-limit-rate", "2048"}, Repo()));
    std::string output, errors;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both streams are read every 10 ms until the first UPLOAD_PROGRESS line or 60 s have passed.
    // The error stream is drained as well, so a full error pipe cannot stall the child.
    while (output.find("UPLOAD_PROGRESS") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        child.ReadAvailable(platform::ChildProcess::Stream::Output, output, 65536);
        child.ReadAvailable(platform::ChildProcess::Stream::Error, errors, 65536);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(output.find("UPLOAD_PROGRESS"), std::string::npos) << output << errors;
    ASSERT_TRUE(child.Interrupt());
    int code = -1;
    const auto waitDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The child gets up to 30 s to exit while its output keeps being read. If it never exits, code
    // stays -1 and the exit-code assertion fails.
    while (!child.TryWait(&code) && std::chrono::steady_clock::now() < waitDeadline) {
        child.ReadAvailable(platform::ChildProcess::Stream::Output, output, 65536);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Output still buffered after exit is drained so that the log checks see the final lines, such
    // as BACKUP_INTERRUPTED.
    while (child.ReadAvailable(platform::ChildProcess::Stream::Output, output, 65536) > 0) {
    }
    // An interruption must exit with 1 and log no ERROR and no BACKUP_END, which keeps it apart
    // from both success and failure.
    ASSERT_EQ(code, 1) << output;
    EngineRun interrupted;
    interrupted.lines = platform::SplitLines(output);
    ExpectAllLogLines(interrupted);
    EXPECT_FALSE(interrupted.HasLevel("ERROR")) << output;
    EXPECT_FALSE(interrupted.Messages("BACKUP_INTERRUPTED").empty()) << output;
    EXPECT_TRUE(interrupted.Messages("BACKUP_END").empty());

    // The interrupted run wrote no revision, so list must show no SNAPSHOT_INFO.
    const EngineRun none = RunEngine(Repo(), {"-background", "-log", "list"});
    EXPECT_TRUE(none.Messages("SNAPSHOT_INFO").empty()) << none.Text();

    // The chunks stored before the interruption belong to no revision; prune removes them.
    EXPECT_GT(ChunkCount(), 0u);
    const EngineRun prune = RunEngine(Repo(), {"-background", "-log", "prune"});
    ASSERT_EQ(prune.exitCode, 0) << prune.Text();
    EXPECT_EQ(ChunkCount(), 0u);
    const EngineRun next = RunEngine(Repo(), {"-background", "-log", "backup", "-stats"});
    ASSERT_EQ(next.exitCode, 0) << next.Text();
    std::vector<std::string> g;
    // The first capture of kBackupEndPattern must read "1", and revision 1 is then checked and
    // restored.
    ASSERT_TRUE(Match(kBackupEndPattern, next.Messages("BACKUP_END").at(0), &g));
    EXPECT_EQ(g[1], "1");
    EXPECT_EQ(RunEngine(Repo(), {"-background", "-log", "check", "-r", "1"}).exitCode, 0);
    const std::string target = CloneRepository("after-interrupt");
    ASSERT_EQ(RunEngine(target, {"-background", "-log", "restore", "-r", "1", "-overwrite", "--"}).exitCode, 0);
    // Matching SHA-256 digests show that all 48 MiB survive the backup and restore after the
    // interruption.
    EXPECT_EQ(FileSha256Hex(target + "/large.bin"), FileSha256Hex(Repo() + "/large.bin"));
}

TEST_F(EngineStorage, RestoreNeverWritesOutsideTheRepository)
{
    WriteFile(Repo() + "/sub/a.txt", "inside");
    WriteFile(Repo() + "/top.txt", "top");
    Init(Repo(), "escape");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);
    const std::string target = CloneRepository("target");
    const std::string outside = m_root / "outside";
    platform::MakeFolders(outside);

    // Each pattern tries to leave the target: climbing with "..", an absolute path, a climb back
    // through "sub", or ".." alone. Each must be refused with one RESTORE_PATTERN error.
    for (const std::string pattern : {"../outside/a.txt", "/etc/passwd", "sub/../../outside/x", ".."}) {
        const EngineRun run = RunEngine(target, {"-background", "-log", "restore", "-r", "1", "-overwrite", "--", pattern});
        EXPECT_NE(run.exitCode, 0) << pattern;
        EXPECT_EQ(run.Messages("RESTORE_PATTERN").size(), 1u) << run.Text();
        EXPECT_TRUE(run.HasLevel("ERROR"));
    }
    // Every run above was refused before writing anything, so not even top.txt, which lies inside
    // the repository, exists yet.
    EXPECT_FALSE(platform::IsFile(target + "/top.txt"));

    // A link in the way of a folder is not followed.
    ASSERT_EQ(::symlink(outside.c_str(), (target + "/sub").c_str()), 0);
    const EngineRun through = RunEngine(target, {"-background", "-log", "restore", "-r", "1", "-overwrite", "--"});
    EXPECT_NE(through.exitCode, 0);
    EXPECT_TRUE(through.HasLevel("ERROR"));
    // The restore fails on sub, yet top.txt is still restored and the outside folder stays empty.
    EXPECT_TRUE(FilesBelow(outside).empty());
    EXPECT_EQ(ReadFile(target + "/top.txt"), "top");
}

// A revision whose file list names paths outside the repository (only possible by
// tampering): written by hand into an unencrypted storage, where the formats are plain.
TEST_F(EngineStorage, RestoreRefusesEntriesThatLeaveTheRepository)
{
    ASSERT_TRUE(platform::PasswordStore::Remove(m_name + "_password"));
    WriteFile(Repo() + "/a.txt", "a");
    Init(Repo(), "tampered", false);
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);

    // This encodes 7 bits per byte, lowest group first, with the high bit marking that more bytes
    // follow. For example 300 (0x12C) becomes 0xAC then 0x02, and 0644 (420) becomes 0xA4 then
    // 0x03.
    auto varint = [](std::string& out, uint64_t v) {
        for (; v >= 0x80; v >>= 7)
            out += static_cast<char>((v & 0x7f) | 0x80);
        out += static_cast<char>(v);
    };
    // Data is stored under chunks/<first two hex digits>/<remaining digits> of its SHA-256, behind
    // a four-byte tag. The lambda returns the full hex name so that callers can reference the
    // chunk.
    auto putChunk = [&](const std::string& data) {
        const std::string hex = Sha256Hex(data);
        WriteFile(Store() + "/chunks/" + hex.substr(0, 2) + "/" + hex.substr(2), "TSP1" + data, 0600);
        return hex;
    };
    const std::string content = "evil\n";
    std::string idRaw;
    const std::string contentHex = putChunk(content);
    // The 64 hex digits are turned back into the 32 raw digest bytes, which the entry stream uses
    // to reference the content chunk.
    for (size_t i = 0; i < 64; i += 2)
        idRaw += static_cast<char>(std::stoi(contentHex.substr(i, 2), nullptr, 16));
    const std::string outside = m_root / "escaped.txt";
    std::string stream = "TSE1";
    // Three entries leave the repository in three ways: a relative "..", an absolute path, and
    // "ok/../.." climbing back out.
    for (const std::string& path : std::vector<std::string>{"../escaped.txt", outside, "ok/../../escaped.txt"}) {
        varint(stream, path.size());
        stream += path;
        stream += 'f';
        varint(stream, 0644);
        varint(stream, 2 * 1500000000ULL);
        varint(stream, 0);
        varint(stream, content.size());
        varint(stream, 0);  // no content hash
        varint(stream, 1);
        stream += idRaw;
        varint(stream, content.size());
    }
    const std::string streamHex = putChunk(stream);
    // The revision JSON names revision 2, declares 3 entries and lists the stream chunk by hex
    // name and byte length. It is stored as snapshots/tampered/2 behind its own tag.
    const std::string revision = "{\"snapshot\":\"tampered\",\"revision\":2,\"created\":1500000000,"
                                 "\"entries\":3,\"entry_stream\":[[\"" + streamHex + "\"," +
                                 std::to_string(stream.size()) + "]]}";
    WriteFile(Store() + "/snapshots/tampered/2", "TSR0" + revision, 0600);

    const std::string target = CloneRepository("tampered-target");
    const EngineRun run = RunEngine(target, {"-background", "-log", "restore", "-r", "2", "-overwrite", "--"});
    EXPECT_NE(run.exitCode, 0);
    // Each of the three entries must fail on its own with a RESTORE_FAILED message, and none may
    // create escaped.txt beside the repositories.
    EXPECT_EQ(run.Messages("RESTORE_FAILED").size(), 3u) << run.Text();
    EXPECT_FALSE(platform::IsFile(outside));
    EXPECT_FALSE(platform::IsFile(m_root / "escaped.txt"));
    EXPECT_EQ(FilesBelow(target).size(), 1u);  // the preferences only
}

}  // namespace
