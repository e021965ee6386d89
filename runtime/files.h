#pragma once
// The app's directories and whole-file operations. A write replaces its file atomically
// (a temporary file in the same folder, then rename), so a crash or a full disk never
// leaves a half-written file behind.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lark::rt {

enum class Directory { Resources, Documents, Temporary, Caches };

struct DirectoryRoots {
    std::filesystem::path resources;
    std::filesystem::path documents;
    std::filesystem::path temporary;
    std::filesystem::path caches;

    // resources from the install prefix (bin/../share/larkspan) when the program is
    // installed, else next to it in the build tree (../resources); documents in
    // $XDG_DATA_HOME/larkspan,
    // caches in $XDG_CACHE_HOME/larkspan, temporary under the system's temporary folder.
    static DirectoryRoots standard(const std::filesystem::path& executableDir);
};

class Files {
  public:
    explicit Files(DirectoryRoots roots);

    // The full path of a file name inside a directory. Names are relative paths chosen by the
    // app; one that climbs out of its directory ("..", absolute) gets an empty path.
    std::filesystem::path path(Directory dir, const std::string& name) const;
    const std::filesystem::path& root(Directory dir) const;

    // Dynamic image selection for the shipped pictures: with {"@3x", "@2x"},
    // "imgs/arrow.png" of the resources is read from "imgs/arrow@3x.png", else
    // "imgs/arrow@2x.png", else itself. Pictures drawn into a given size use it; the other
    // directories and pictures sized by their own pixels never do.
    void setImageSuffixes(std::vector<std::string> bestFirst);
    std::filesystem::path imagePath(Directory dir, const std::string& name) const;

    std::optional<std::string> read(Directory dir, const std::string& name) const;
    // False when the directory is read-only (Resources), unwritable, or the disk is full;
    // the previous file, if any, is then left as it was.
    bool write(Directory dir, const std::string& name, const std::string& data) const;
    bool remove(Directory dir, const std::string& name) const;
    bool exists(Directory dir, const std::string& name) const;
    // The platform's cloud backup has nothing to exclude here; the request is remembered so
    // that a dump can show it.
    void excludeFromBackup(Directory dir, const std::string& name);
    // Disk faults, for the simulator: the next `count` writes fail with `error` (ENOSPC, EIO)
    // once half their bytes are on the disk, as a full or failing disk does. 0 ends them.
    void failWrites(int error, int count);
    int writesToFail() const { return writesToFail_; }
    bool isExcludedFromBackup(Directory dir, const std::string& name) const;

  private:
    DirectoryRoots roots_;
    std::vector<std::string> excluded_;
    mutable int writesToFail_ = 0;
    int writeError_ = 0;
    std::vector<std::string> imageSuffixes_;
    // The resources never change while the app runs, so a name is resolved once.
    mutable std::map<std::string, std::filesystem::path> resolved_;
};

}  // namespace lark::rt
