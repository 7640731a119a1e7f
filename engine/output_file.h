#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// A file that takes the place of `path` only when it is complete. The data goes to a temporary
// file in the target's folder while it arrives (any block may be written again before commit),
// and commit() syncs it and renames it into place; until then an earlier file of that name is
// untouched, and dropping the object leaves nothing behind.
//
// The temporary file has no name where the file system allows (O_TMPFILE), so not even a
// SIGKILL leaves a partial file. Elsewhere it is named ".n64-reader-<pid>-XXXXXX.tmp"; opening
// an output file in a folder removes such files whose process has gone.
//
// A link, or a chain of links, is followed to the file it names, as an ordinary write would,
// unless the file is opened with Links::Refuse. Only a regular file is replaced: a device node,
// FIFO, socket or directory is refused, and so is a file the user cannot write. An existing
// file keeps its permissions; a new one gets the usual 0666 less the umask.
//
// A file that must never replace anything (Replace::Never) is put in place atomically without
// replacing: renameat2() with RENAME_NOREPLACE, or link() and unlink() where the file system
// lacks it. placeAs() puts it under a name of the caller's choice and keeps it open, so that a
// caller choosing among free names can try the next one, or take the file back out (withdraw).
class OutputFile {
public:
    enum class Replace { Allowed, Never };
    enum class Links { Follow, Refuse };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Checks the target and creates the temporary file. With Replace::Never, commit() fails
    // when a file of that name appears meanwhile instead of replacing it. With Links::Refuse a
    // link of that name is refused (ELOOP), and one that appears meanwhile is replaced itself,
    // never the file it names. False, with errorString() set, when the file cannot be written
    // there.
    bool open(const QString &path, Replace replace = Replace::Allowed,
              Links links = Links::Follow);
    bool isOpen() const { return fd_ >= 0; }

    // Writes `length` bytes at `offset` of the temporary file.
    bool writeAt(uint64_t offset, const uint8_t *data, std::size_t length);
    // Cuts the temporary file (or extends it with zeros) to `size` bytes.
    bool resize(uint64_t size);

    // Syncs the data and puts the file in place. The object is closed afterwards either way.
    bool commit();
    // After a commit(): whether it replaced an earlier file of that name.
    bool replacedEarlierFile() const { return replaced_; }

    // Replace::Never: syncs the data and puts the file in place as `path` (in the same file
    // system as the target), unless something of that name exists: then false with
    // errorNumber() EEXIST, and the file stays open to be placed under another name. Any
    // other failure closes it, as commit() does.
    bool placeAs(const QString &path);
    // Takes the file that placeAs() put in place back out of its name, while that name still
    // holds this file; it stays open to be placed again.
    bool withdraw();
    // Ends the commit of a placed file: its folder is synced and the object closed.
    void finishPlacement();

    // The reason of the last failure, from the system.
    QString errorString() const { return error_; }
    // The system's error number of the last failure; 0 when the fault was not the system's.
    int errorNumber() const { return errno_; }
    // The file that is (or will be) written: `path` with its links followed.
    QString targetPath() const;

private:
    bool fail(const QString &what, int number);
    bool resolveTarget(const QByteArray &path, Links links);
    bool checkTarget();
    bool createTemporary();
    bool linkTemporary(QByteArray &name);
    bool sync();
    bool holdsThisFile(const QByteArray &name) const;
    void discard();

    int fd_ = -1;
    QByteArray target_;     // the final file, links followed
    QByteArray folder_;
    QByteArray tempName_;   // empty for an unnamed temporary file
    QByteArray placed_;     // the name placeAs() gave the file
    unsigned mode_ = 0;     // permissions the file gets
    Replace replace_ = Replace::Allowed;
    bool synced_ = false;
    bool replaced_ = false;
    QString error_;
    int errno_ = 0;
};

// Moves `from` to `to` unless something of that name exists (EEXIST then): renameat2() with
// RENAME_NOREPLACE, else link() and unlink(), else, on a file system with neither, a look
// before an ordinary rename. Returns 0 or the errno value.
int rename_without_replacing(const QByteArray &from, const QByteArray &to);

// Removes the named temporary files of processes that are gone from `folder`.
void remove_stale_temporary_files(const QByteArray &folder);
