// Unpacking a verified update package and putting its executable in place.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace update {

// The regular file `name` at the top of a gzip-compressed tar archive.
std::optional<std::string> extract_from_tar_gz(std::string_view archive, std::string_view name,
                                               std::string* error);

// The old executable, kept beside the new one until the new one has started.
std::string backup_path(const std::string& executable);

// Writes `bytes` beside `executable` and renames them over it in one step; the old file
// stays at backup_path(executable). On failure nothing is left changed.
bool replace_executable(const std::string& executable, const std::string& bytes, std::string* error);

// Called once the new executable runs: the backup is no longer needed.
void discard_backup(const std::string& executable);

// Runs `executable` in place of this process, with environment `envp`. When it cannot be
// run and a backup is there, the backup is put back and run instead. Returns only when
// neither could be run.
void exec_installed(const std::string& executable, char* const argv[], char* const envp[]);

// The file this process was started from, as it was at the first call.
const std::string& running_executable();

}  // namespace update
