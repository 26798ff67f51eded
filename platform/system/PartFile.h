#pragma once
// The launcher's working names in the game folder, and their clean-up.
//  - A part file: DIR/.NAME.part-XXXXXX beside the target DIR/NAME, made by
//    mkstemp, where a download or a configuration is written before it is
//    renamed onto its target (or removed).
//  - A staging folder: DIR/.unpack-XXXXXX, made by mkdtemp, where the
//    unpacker unpacks an archive before moving it into DIR.
// Each is held under an exclusive flock by the process that made it for as
// long as it works on it; one that no process holds is a left-over of a
// process that was killed, and only those are removed. The clean-up is told
// which targets' part files, and whether staging folders, a folder can hold:
// a user's file of the same form under any other name, or in any other
// folder, is the user's own.
#include <functional>
#include <string>

namespace plat {

// True for a name (no folder) of the two kinds above, whatever its target.
bool IsPartFileName(const std::string& name);
bool IsStagingFolderName(const std::string& name);
// The target's name of a part file's name (".NAME.part-XXXXXX" gives
// "NAME"), or empty for any other name.
std::string PartFileTarget(const std::string& name);

class PartFile {
public:
    PartFile() = default;
    ~PartFile(); // removes the file unless committed, and drops the lock
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Makes and locks the part file for target; false with errno set.
    bool Create(const std::string& target);
    bool ok() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    // Replaces the contents (from the start, truncating).
    bool Write(const std::string& bytes);
    // The whole contents.
    bool Read(std::string* out) const;
    // Renames it onto target; false (errno set) leaves it a part file.
    bool Commit(const std::string& target);
    // Removes it now.
    void Discard();

private:
    int m_fd = -1;
    std::string m_path;
    bool m_committed = false;
};

// A staging folder in dir, made and locked; Release drops the lock once its
// maker has emptied or removed it.
class StagingFolder {
public:
    StagingFolder() = default;
    ~StagingFolder() { Release(); }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    bool Create(const std::string& dir);
    const std::string& Path() const { return m_path; }
    void Release();

private:
    int m_fd = -1;
    std::string m_path;
};

// The working names one folder holds: the part files of the targets that
// partTarget accepts (it is given the target's name, as PartFileTarget
// reads it; none when it is empty), and staging folders when staging is set.
struct WorkingNames {
    std::function<bool(const std::string& target)> partTarget;
    bool staging = false;
};

// Removes the part files and staging folders of names in dir that no
// process holds; nothing else. Returns how many went.
int RemoveUnheldLeftOvers(const std::string& dir, const WorkingNames& names);

// Fault injection for tests: while set, every Create fails as in a folder
// that cannot be written (EACCES; also for root), or every Commit (EIO).
void SetPartFileCreateFailure(bool fail);
void SetPartFileCommitFailure(bool fail);

} // namespace plat
