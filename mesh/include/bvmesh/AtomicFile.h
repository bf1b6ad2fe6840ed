#pragma once

#include <string>

namespace bvmesh {

// The one way the program writes a file for the user: the new bytes go to a
// file of their own and replace the target only when complete, so that a
// failure, a cancel or the end of the process at any moment leaves the old
// file or the new one under the target's name, and nothing beside it.
//
// The new bytes go to an unnamed file (O_TMPFILE) in the target's folder; a
// complete file is linked in under a fresh name and renamed over the target
// in the next step. Where the file system has no unnamed files, a hidden
// temporary is created under a name no other file has (O_EXCL) and removed on
// every way out; one that a killed process left goes with the next such save,
// known for ours by a record kept outside the folder, never by its name.
//
// Where a rename would change what the file is (it has further hard links,
// its owner cannot be given to the new file) or cannot be done (a folder the
// user may not write, a sticky folder holding another's file, a name too
// long for a second link beside it), the complete new bytes are copied over
// the target in place instead, as an editor saves such files. The target
// keeps its owner and permissions either way; a save through a symbolic link
// replaces the linked file and keeps the link.
//
// Callers write to path() with any means (a stream, a library that takes a
// path), close what they opened and call commit(). Without a commit the
// destructor drops the new bytes, so an early return or an exception keeps
// the old file.
class AtomicFile {
public:
    typedef void (*Progress)(int percent, void* user);

    explicit AtomicFile(const std::string& target);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when nothing can be written for the target (no such folder, no
    // right to write the file nor its folder, links in a circle); error()
    // tells why.
    bool isOpen() const { return m_fd >= 0; }
    // Where the new bytes are written: /proc/self/fd/<n> of the unnamed
    // file, or the hidden temporary. Opening it for writing (with
    // truncation) writes the same file.
    const std::string& path() const { return m_path; }
    // The new file, open for reading and writing; it stays ours to close.
    int descriptor() const { return m_fd; }
    // The file that is replaced: the target with its links followed.
    const std::string& target() const { return m_target; }
    // Why the last step failed, naming the file or folder; empty otherwise.
    const std::string& error() const { return m_error; }

    // Makes the written bytes durable and puts them under the target's name.
    // The progress callback, when given, is called with 100 once the bytes
    // are durable and just before the target changes: it is the last moment
    // a cancel (an exception from the callback) keeps the old file. False
    // (with error()) when any step fails; the old file is then untouched,
    // except that an in-place copy that fails midway leaves a mixture.
    bool commit(Progress progress = nullptr, void* user = nullptr);
    // A writer's progress while it writes, held below 100: the 100 comes from
    // commit(), the moment the old file goes, so that a caller reading 100 as
    // "done" is right and a cancel until then is honoured.
    struct HeldProgress {
        Progress progress;
        void* user;
        // The callback to hand on with this object as its user; null when
        // there is no progress to report.
        Progress callback() const { return progress ? &HeldProgress::report : nullptr; }
        static void report(int percent, void* held);
    };

    // Records that writing the new bytes failed (code an errno value, 0 when
    // unknown), so that error() and lastError() tell it, naming the target.
    void writeFailed(int code);

    // Drops the new bytes now; the target is untouched.
    void discard();

    // Why the latest save of the calling thread failed, for callers that see
    // only a failure code from the writer between; clearLastError() starts
    // afresh.
    static std::string lastError();
    static void clearLastError();

    // The path with its symbolic links followed; empty when they go round in
    // a circle.
    static std::string linkTarget(const std::string& path);

private:
    bool fail(const std::string& what, int code);
    bool openScratch();
    bool replaceByRename();
    bool copyInPlace();
    void record(const std::string& journal);

    std::string m_target;
    std::string m_folder;
    std::string m_path;
    // The hidden temporary where the file system has no unnamed files, and
    // the record that proves it ours should the process end before it goes.
    std::string m_named;
    std::string m_record;
    std::string m_error;
    int m_fd = -1;
    // The unnamed file lies in the target's folder and can be linked there.
    bool m_linkable = false;
};

}  // namespace bvmesh
