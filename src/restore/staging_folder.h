#pragma once

#include <string>

// A fresh folder that the engine restores into instead of the repository: it holds a copy
// of the repository's ".tessellor/preferences", so the engine, run in it, finds the
// repository's storage and snapshot and takes the folder for the place to restore to.
// Made inside the folder that copies are for, they can be moved out of it by renaming
// (same file system, file times and modes kept); made inside the repository's
// ".tessellor", it lets the real names of entries be learnt where no backup looks. Hidden
// by its leading dot; it goes, with everything still in it, when the object goes.
class StagingFolder {
public:
    StagingFolder() = default;
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Makes "<inside>/.meridox-restore-XXXXXX" with the repository's preferences. False,
    // with the reason in `error` and nothing left behind, when that fails.
    bool Create(const std::string& inside, const std::string& repository, std::string& error);
    // Removes the folder and what is left in it now.
    void Remove();

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Removes a folder and everything below it without following links, making folders that
// the engine restored read-only writable first so their contents can go. False when
// something could not be removed.
bool RemoveTree(const std::string& path);
