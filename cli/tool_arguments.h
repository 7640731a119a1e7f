#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "cartridge/save_type.h"

// What the command line of n64-reader asks for.
struct ToolRequest {
    enum class Command { Info, Dump, ReadSave, WriteSave };
    Command command = Command::Info;
    QString file;                     // FILE of dump, read-save and write-save
    std::optional<int32_t> romSize;   // bytes, a row of the panel
    std::optional<int32_t> saveSize;  // bytes, a row of the panel
    std::optional<SaveType> saveType;
    QString scriptPath;               // empty: the script beside the program
    bool verify = false;              // write-save: read the save back and compare
    bool romSizeAuto = false;         // dump --rom-size auto: the table's size, else the probe's
    bool singlePass = false;          // dump: no second read of an unproven dump
    bool json = false;                // dump: the report as JSON on stdout, the rest on stderr
};

struct ParsedArguments {
    enum class Kind { Run, Help, UsageError };
    Kind kind = Kind::UsageError;
    ToolRequest request;              // when Run
    QString error;                    // when UsageError: one line, no program name
};

// Reads the arguments that follow the program name.
ParsedArguments parse_tool_arguments(const QStringList &arguments);

// True when --version is among the arguments (before a "--"): the program then prints
// tool_version() and nothing else, whatever the other arguments are.
bool asks_for_version(const QStringList &arguments);
// "n64-reader (N64 Reader) <version>" and a line break.
QString tool_version();

// The manual page that --help prints.
QString tool_usage();
