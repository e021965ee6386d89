#include "runtime/host/host.h"

namespace lark::host {

std::filesystem::path executableDir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

rt::DirectoryRoots directoryRoots(const HostOptions& o, rt::DirectoryRoots roots) {
    if (o.resources) roots.resources = *o.resources;
    if (o.documents) roots.documents = *o.documents;
    if (o.caches) roots.caches = *o.caches;
    if (o.temporary) roots.temporary = *o.temporary;
    return roots;
}

}  // namespace lark::host
