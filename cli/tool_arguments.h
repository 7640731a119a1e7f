#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "cartridge/save_file_format.h"
#include "cartridge/save_type.h"

// What the command line of n64-reader asks for.
struct ToolRequest {
    enum class Command { Info, Dump, ReadSave, WriteSave, DatAdd, DatList, DatRemove };
    Command command = Command::Info;
    QString file;                     // FILE of dump, read-save, write-save and dat add; empty:
                                      // a name from the cartridge (dump and read-save)
    QString datName;                  // NAME of dat remove
    std::optional<int32_t> romSize;   // bytes, a row of the panel
    std::optional<int32_t> saveSize;  // bytes, a row of the panel
    std::optional<SaveType> saveType;
    QString scriptPath;               // empty: the script beside the program
    bool verify = false;              // write-save: read the save back and compare
    bool quiet = false;               // only results and errors
    SaveFileFormat saveFormat = SaveFileFormat::Native;   // read-save, write-save: --format
    bool formatGiven = false;         // --format was given: the user stands by the form
    bool romSizeAuto = false;         // dump --rom-size auto: the table's size, else the probe's
    bool singlePass = false;          // dump: no second read of an unproven dump
    bool json = false;                // dump: the report as JSON on stdout, the rest on stderr
};

struct ParsedArguments {
    enum class Kind { Run, Help, BriefHelp, UsageError };
    Kind kind = Kind::UsageError;
    ToolRequest request;              // when Run
    QString error;                    // when UsageError: one line, no program name
};

// The arguments that follow the program name, from the bytes the system gave. Every argument
// must be valid UTF-8: the client carries file names as text and converts them back with
// QFile::encodeName, which would change any other bytes. Nothing, with `error` saying which
// argument and its bytes, otherwise.
std::optional<QStringList> decode_tool_arguments(const QList<QByteArray> &raw, QString &error);
// The bytes as text: printable ASCII as it is, every other byte (and the backslash) as \xFF.
QString escaped_bytes(const QByteArray &bytes);

// Reads the arguments that follow the program name.
ParsedArguments parse_tool_arguments(const QStringList &arguments);

// True when --version is among the arguments (before a "--"): the program then prints
// tool_version() and nothing else, whatever the other arguments are.
bool asks_for_version(const QStringList &arguments);
// "n64-reader (N64 Reader) <version>" and a line break.
QString tool_version();

// The manual page, as --help and the help command print it (rendered from doc/n64-reader.1).
QString tool_usage();
// What -h prints: the manual's synopsis and examples, and where the rest is.
QString tool_brief_usage();
