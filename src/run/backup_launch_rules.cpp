/*
 * Works out what a backup launch needs before the engine runs: the storage name, a snapshot
 * identifier built from user, host, job key and repository folder, whether the source folder holds
 * anything, and whether the repository's configuration matches the storage. It also builds the
 * init, backup, check and prune commands and the log line that shows them. CheckRepositoryConfig
 * may delete an outdated configuration file, so it goes before the InitCommand that writes a fresh
 * one.
 */
#include "run/backup_launch_rules.h"

#include "engine/engine_failures.h"
#include "platform/child_process.h"
#include "platform/file_util.h"
#include "platform/lenient_json.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include <unistd.h>

namespace {

// The bytes of the first UTF-8 character of a text (a whole sequence, so that a path
// starting with a non-ASCII character is cut at a character boundary).
std::string FirstCharacter(const std::string& text)
{
    if (text.empty())
        return {};
    size_t length = 1;
    // Walks past continuation bytes, so for "é" (two bytes) the result is both bytes and never
    // half a character.
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return text.substr(0, length);
}

bool DroppedFromFolderPart(unsigned char c)
{
    // Non-ASCII bytes stand for characters above code 127 (which become "_" and then go
    // with the other underscores).
    return c >= 0x80 || c < 0x20 || c == 0x7F || c == '_' || c == ' ' || c == ',' || c == '\\' || c == '&' ||
           c == '/';
}

std::string WithoutBlanksAndCommas(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != ',')
            out += c;
    return out;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // A repository of "/" gives "/.tessellor", not "//.tessellor".
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

RepositoryConfigCheck ConfigFailure(const std::string& message)
{
    return {RepositoryConfigStatus::Failed, message};
}

}  // namespace

std::string StorageName(const std::string& jobKey)
{
    return "gui" + jobKey;
}

std::string MachineHostName()
{
    char name[256] = {};
    // The buffer is zeroed and one byte is kept out of gethostname's reach, so a cut name still
    // ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string SnapshotFolderPart(const std::string& repository, const std::string& jobKey)
{
    std::string path = repository;
    // Trailing slashes are trimmed but a lone "/" is kept, so "/home/u/" and "/home/u" give the
    // same component.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string component = platform::LastComponent(path);
    if (component.empty())
        component = FirstCharacter(repository);

    std::string part;
    for (char c : component)
        if (!DroppedFromFolderPart(static_cast<unsigned char>(c)))
            part += c;
    return part.empty() ? jobKey : part;
}

std::string SnapshotIdentifier(const std::string& username, const std::string& hostName, const std::string& jobKey,
                               const std::string& repository)
{
    // find returns npos for a host without a dot, and substr then keeps the whole name; "h1.local"
    // becomes "h1".
    const std::string host = hostName.substr(0, hostName.find('.'));
    std::string id = username + "-" + host + "-job" + jobKey;
    const std::string folder = SnapshotFolderPart(repository, jobKey);
    // The folder part is empty only when the job key is, and then no trailing "-" is added.
    if (!folder.empty())
        id += "-" + folder;
    return WithoutBlanksAndCommas(id);
}

std::string SourceFolderProblem(const std::string& folder)
{
    if (!platform::IsUsableWorkingFolder(folder))
        return FolderFailureText(folder) + ": the folder does not exist";
    DIR* dir = ::opendir(folder.c_str());
    // errno is read right after opendir fails, before another call can change it.
    if (!dir)
        return "The folder " + folder + " cannot be read (" + std::strerror(errno) + "), so it was not backed up";
    bool holdsSomething = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // One entry other than ".", ".." and ".tessellor" is enough, so the scan stops there.
        if (name != "." && name != ".." && name != ".tessellor") {
            holdsSomething = true;
            break;
        }
    }
    ::closedir(dir);
    if (!holdsSomething)
        return "The folder " + folder + " is empty, so it was not backed up (if it is on a drive, is the drive "
               "there?)";
    return {};
}

std::string RepositoryStateFolder(const std::string& repository)
{
    return JoinPath(repository, ".tessellor");
}

std::string RepositoryConfigPath(const std::string& repository)
{
    return RepositoryStateFolder(repository) + "/preferences";
}

RepositoryConfigCheck CheckRepositoryConfig(const std::string& repository, const std::string& storageURL)
{
    const std::string path = RepositoryConfigPath(repository);
    std::string text;
    if (!platform::ReadWholeFile(path, text)) {
        // Only a missing file means the repository was never set up; any other read failure stops
        // the run.
        if (errno == ENOENT)
            return {RepositoryConfigStatus::NeedsInit, {}};
        return ConfigFailure("Failed to open the backup configuration file " + path);
    }

    nlohmann::json config;
    // A file cut short is not read as if it were complete.
    if (!platform::ParseLenientJson(text, config, platform::OpenAtEnd::Fail) || !config.is_array() || config.empty())
        return ConfigFailure("Failed to parse the backup configuration file " + path);

    const nlohmann::json& first = config.front();
    // Any first element that is not an object naming exactly this storage, as a string, falls
    // through to removal.
    if (first.is_object()) {
        const auto storage = first.find("storage");
        if (storage != first.end() && storage->is_string() && storage->get<std::string>() == storageURL)
            return {RepositoryConfigStatus::Current, {}};
    }

    // Removing the file lets the following init write one for the current storage.
    if (std::remove(path.c_str()) != 0)
        return ConfigFailure("Failed to remove the outdated backup configuration file " + path);
    return {RepositoryConfigStatus::NeedsInit, {}};
}

EngineCommand InitCommand(const std::string& jobKey, const std::string& snapshotId, const std::string& storageURL)
{
    return EngineCommand({"init", "-storage-name", StorageName(jobKey), "-e", snapshotId, storageURL});
}

EngineCommand BackupCommand(const Job& job)
{
    std::vector<std::string> command{"backup", "-stats"};
    // A thread count of 0 or 1, or a rate of 0 or less, adds no option.
    if (job.Threads >= 2) {
        command.push_back("-threads");
        command.push_back(std::to_string(job.Threads));
    }
    if (job.RateLimit > 0) {
        command.push_back("-limit-rate");
        command.push_back(std::to_string(job.RateLimit));
    }
    if (job.ShadowCopy) {
        command.push_back("-vss");
        // The timeout goes only with -vss, and for any value but 0, negative ones included.
        if (job.ShadowCopyTimeout != 0) {
            command.push_back("-vss-timeout");
            command.push_back(std::to_string(job.ShadowCopyTimeout));
        }
    }
    return EngineCommand(std::move(command)).InFolder(job.Repository);
}

EngineCommand CheckCommand(int revision)
{
    return EngineCommand({"check", "-r", std::to_string(revision)});
}

EngineCommand PruneCommand(const Job& job)
{
    // The first rule is always there, even when PruneAge1 is 0. For example, age1 30, interval2 7
    // and age2 365 give "-keep 0:30 -keep 7:365".
    std::vector<std::string> command{"prune", "-a", "-keep", "0:" + std::to_string(job.PruneAge1)};
    const auto addRule = [&command](int interval, int age) {
        if (interval != 0 && age != 0) {
            command.push_back("-keep");
            command.push_back(std::to_string(interval) + ":" + std::to_string(age));
        }
    };
    addRule(job.PruneInterval2, job.PruneAge2);
    addRule(job.PruneInterval3, job.PruneAge3);
    return EngineCommand(std::move(command)).InFolder(job.Repository);
}

std::string CommandLogText(const EngineCommand& command)
{
    // The command's name is the first argument after the global options.
    const std::vector<std::string>& arguments = command.Arguments();
    size_t name = 0;
    // Global options come before the command name, so their count is the name's index.
    while (name < arguments.size() &&
           (arguments[name] == "-background" || arguments[name] == "-log" || arguments[name] == "-d"))
        ++name;
    std::string text = command.ArgumentText();
    // The check has always been shown with a second blank before its name; people who
    // compare logs over the years see the same line.
    if (name > 0 && name < arguments.size() && arguments[name] == "check") {
        size_t offset = 0;
        // Each global option adds its length and one separating blank: for "-log check -r 5", name
        // is 1 and offset is 5, so the line reads "-log  check -r 5". A check with no global
        // option before it gets no extra blank.
        for (size_t i = 0; i < name; ++i)
            offset += arguments[i].size() + 1;
        text.insert(offset, " ");
    }
    return "Command: tessellor " + text;
}
