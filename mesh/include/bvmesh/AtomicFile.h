#pragma once

#include <string>

namespace bvmesh {

// A file written beside its target and renamed over it only when complete, so
// that a failure, a cancel or the end of the process at any moment leaves the
// old file or the new one, never a part of either.
//
// The temporary is a hidden file named after the target (".name.XXXXXX") in
// the target's folder, created with the target's permissions (or the usual
// ones of a new file), and locked while this object lives, so that the
// clean-up of another save leaves it alone. A save through a symbolic link
// replaces the linked file and keeps the link.
//
// Callers write to path() with any means (a stream, a library that takes a
// path), close what they opened and call commit(). Without a commit the
// destructor removes the temporary, so an early return or an exception
// keeps the old file.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& target);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when the temporary could not be created (no such folder, no
    // right to write there, links in a circle); a message names the file.
    bool isOpen() const { return m_fd >= 0; }
    // The temporary to write.
    const std::string& path() const { return m_path; }
    // The file that is replaced: the target with its links followed.
    const std::string& target() const { return m_target; }

    // Makes the written bytes durable, renames the temporary over the target
    // and makes the rename durable. False (with a message) when any step
    // fails; the temporary is then removed and the target is untouched.
    bool commit();
    // Removes the temporary now; the target is untouched.
    void discard();

    // The path with its symbolic links followed; empty when they go round in
    // a circle.
    static std::string linkTarget(const std::string& path);
    // Removes the temporaries that killed saves left beside a target. Only
    // regular files of ours that no process holds go.
    static void removeStale(const std::string& target);

private:
    std::string m_target;
    std::string m_path;
    int m_fd = -1;
};

}  // namespace bvmesh
