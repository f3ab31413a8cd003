// What one extraction run learns about its destination and keeps until the run ends: the
// folders found confined or made, which folders lie on removable medium, the umask, the folders
// whose times are set at its end. The processing
// loop drops it when the run ends, so the next run looks at the disk afresh.
#pragma once

#include "platform/FileAttributes.h"
#include "platform/UniqueFd.h"
#include "zip/ZAExtractPath.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zip {

struct TZAExtractRun {
    explicit TZAExtractRun(std::string baseFolder) : BaseFolder(std::move(baseFolder)) {}

    // The base folder as a path of its own (ConfinedPath of no name): worked out once for a
    // full path, again each time for one relative to the current folder.
    const std::string& Root() {
        if (root_.empty() || BaseFolder.empty() || BaseFolder.front() != '/')
            root_ = ConfinedPath(BaseFolder, "");
        return root_;
    }

    std::string BaseFolder;
    TZAConfinedFolders Folders;
    // The folder part of the last file's name as the handler left it, and the folder it
    // gave, made or found confined: the next file of the same folder takes it as it is.
    std::string LastFolderName;
    std::string LastFolder;
    platform::UniqueFd LastFolderHandle; // LastFolder opened for naming files in it, or none
    std::unordered_map<std::string, bool> Removable; // by folder
    // The last folder (with its "/") a file a worker made was to be named in, and whether it
    // makes new files as the folder the worker made it in does.
    std::string StagedAlikeFolder;
    bool StagedAlike = false;
    mode_t Umask = platform::ProcessUmask();
    // The folders of folder entries, with their entries' indexes: they get their entries'
    // times once the run has written their files, which would change them.
    std::vector<std::pair<std::string, std::int32_t>> FolderTimes;

private:
    std::string root_;
};

} // namespace zip
