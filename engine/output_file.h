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
// A link, or a chain of links, is followed to the file it names, as an ordinary write would.
// Only a regular file is replaced: a device node, FIFO, socket or directory is refused, and so
// is a file the user cannot write. An existing file keeps its permissions; a new one gets the
// usual 0666 less the umask.
class OutputFile {
public:
    enum class Replace { Allowed, Never };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Checks the target and creates the temporary file. With Replace::Never, commit() fails
    // when a file of that name appears meanwhile instead of replacing it. False, with
    // errorString() set, when the file cannot be written there.
    bool open(const QString &path, Replace replace = Replace::Allowed);
    bool isOpen() const { return fd_ >= 0; }

    // Writes `length` bytes at `offset` of the temporary file.
    bool writeAt(uint64_t offset, const uint8_t *data, std::size_t length);

    // Syncs the data and puts the file in place. The object is closed afterwards either way.
    bool commit();

    // The reason of the last failure, from the system.
    QString errorString() const { return error_; }
    // The system's error number of the last failure; 0 when the fault was not the system's.
    int errorNumber() const { return errno_; }
    // The file that is (or will be) written: `path` with its links followed.
    QString targetPath() const;

private:
    bool fail(const QString &what, int number);
    bool resolveTarget(const QByteArray &path);
    bool checkTarget();
    bool createTemporary();
    bool linkTemporary(QByteArray &name);
    void discard();

    int fd_ = -1;
    QByteArray target_;     // the final file, links followed
    QByteArray folder_;
    QByteArray tempName_;   // empty for an unnamed temporary file
    unsigned mode_ = 0;     // permissions the file gets
    Replace replace_ = Replace::Allowed;
    QString error_;
    int errno_ = 0;
};

// Removes the named temporary files of processes that are gone from `folder`.
void remove_stale_temporary_files(const QByteArray &folder);
