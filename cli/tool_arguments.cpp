#include "cli/tool_arguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>

#include "cli/size_options.h"

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(ToolArguments)
};

using Command = ToolRequest::Command;

const QString kRomSize = QStringLiteral("rom-size");
const QString kSaveType = QStringLiteral("save-type");
const QString kSaveSize = QStringLiteral("save-size");
const QString kScript = QStringLiteral("script");
const QString kVerify = QStringLiteral("verify");
const QString kHelp = QStringLiteral("help");
const QString kSinglePass = QStringLiteral("single-pass");
const QString kJson = QStringLiteral("json");

struct CommandName {
    const char *name;
    Command command;
    QStringList options;   // the options that apply to it
};

const QList<CommandName> &commands()
{
    static const QList<CommandName> list{
        {"info", Command::Info, {}},
        {"dump", Command::Dump, {kRomSize, kScript, kSinglePass, kJson}},
        {"read-save", Command::ReadSave, {kSaveType, kSaveSize, kScript}},
        {"write-save", Command::WriteSave, {kSaveType, kSaveSize, kScript, kVerify}},
    };
    return list;
}

ParsedArguments usageError(const QString &error)
{
    ParsedArguments parsed;
    parsed.error = error;
    return parsed;
}

// Reads a size option; an error text when it is no size or the panel has no row for it.
QString readSize(const QCommandLineParser &parser, const QString &option, SizeKind kind,
                 std::optional<int32_t> &size)
{
    if (!parser.isSet(option))
        return QString();
    const QString text = parser.value(option);
    size = parse_size(text, kind);
    if (!size)
        return Text::tr("--%1: '%2' is not a size").arg(option, text);
    if (!has_size_row(*size, kind))
        return Text::tr("--%1: %2 bytes is not one of the sizes %3")
            .arg(option)
            .arg(*size)
            .arg(size_row_names(kind));
    return QString();
}

} // namespace

ParsedArguments parse_tool_arguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions({
        {kRomSize, QString(), QStringLiteral("size")},
        {kSaveType, QString(), QStringLiteral("type")},
        {kSaveSize, QString(), QStringLiteral("size")},
        {kScript, QString(), QStringLiteral("path")},
        {kVerify, QString()},
        {kSinglePass, QString()},
        {kJson, QString()},
        {{QStringLiteral("h"), kHelp}, QString()},
    });
    if (!parser.parse(QStringList{QStringLiteral("n64-reader")} + arguments))
        return usageError(parser.errorText());
    if (parser.isSet(kHelp)) {
        ParsedArguments parsed;
        parsed.kind = ParsedArguments::Kind::Help;
        return parsed;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(Text::tr("no command given"));
    const auto found = std::find_if(commands().begin(), commands().end(), [&](const CommandName &c) {
        return positional.first() == QLatin1String(c.name);
    });
    if (found == commands().end())
        return usageError(Text::tr("unknown command '%1'").arg(positional.first()));

    ParsedArguments parsed;
    ToolRequest &request = parsed.request;
    request.command = found->command;
    const int files = request.command == Command::Info ? 0 : 1;
    if (positional.size() - 1 < files)
        return usageError(Text::tr("%1 needs a FILE").arg(found->name));
    if (positional.size() - 1 > files)
        return usageError(Text::tr("unexpected argument '%1'").arg(positional.at(files + 1)));
    if (files == 1)
        request.file = positional.at(1);

    for (const QString &option : parser.optionNames()) {
        const QString name = option == QLatin1String("h") ? kHelp : option;
        if (!found->options.contains(name))
            return usageError(Text::tr("--%1 does not apply to %2").arg(name, found->name));
    }
    request.romSizeAuto = parser.value(kRomSize) == QLatin1String("auto");
    request.singlePass = parser.isSet(kSinglePass);
    request.json = parser.isSet(kJson);
    for (const QString &error :
         {request.romSizeAuto ? QString() : readSize(parser, kRomSize, SizeKind::Rom, request.romSize),
          readSize(parser, kSaveSize, SizeKind::Save, request.saveSize)}) {
        if (!error.isEmpty())
            return usageError(error);
    }
    if (parser.isSet(kSaveType)) {
        request.saveType = parse_save_type(parser.value(kSaveType));
        if (!request.saveType)
            return usageError(Text::tr("--save-type: '%1' is not one of sram, eep, flashram")
                                  .arg(parser.value(kSaveType)));
    }
    request.scriptPath = parser.value(kScript);
    request.verify = parser.isSet(kVerify);
    parsed.kind = ParsedArguments::Kind::Run;
    return parsed;
}

bool asks_for_version(const QStringList &arguments)
{
    const int end = arguments.indexOf(QStringLiteral("--"));
    return arguments.mid(0, end).contains(QStringLiteral("--version"));
}

QString tool_version()
{
    return QStringLiteral("n64-reader (N64 Reader) " N64_READER_VERSION "\n");
}

QString tool_usage()
{
    return Text::tr(R"(NAME
    n64-reader - back up N64 cartridges and move their saves from the command line

SYNOPSIS
    n64-reader info
    n64-reader dump FILE [--rom-size SIZE|auto] [--single-pass] [--json] [--script PATH]
    n64-reader read-save FILE [--save-type TYPE] [--save-size SIZE] [--script PATH]
    n64-reader write-save FILE [--verify] [--save-type TYPE] [--save-size SIZE]
                         [--script PATH]
    n64-reader --help
    n64-reader --version

DESCRIPTION
    The command-line companion of the N64 cartridge reader client. It finds the reader as
    the window does and runs the same operations, with the same messages.

    info
        Shows the reader's label and firmware text, and the cartridge's title, year,
        publisher, serial, ROM size and save memory from the built-in cartridge table.

    dump FILE
        Dumps the cartridge ROM to FILE (raw data as the cartridge bus delivers it), then
        shows its CRC32 and SHA-1, checks the boot check values in its header and looks it
        up among the known good dumps of the cartridge table. A check that fails is a
        warning: the file is kept and the exit status is that of the dump.

    read-save FILE
        Reads the cartridge's SRAM save memory to FILE.

    write-save FILE
        Writes the first save-size bytes of FILE to the cartridge's SRAM save memory.
        First the save on the cartridge is read and kept as a file in the backups folder
        of the user's data location (by default
        ~/.local/share/Dummy Project/Dummy name/backups), named after the time and the
        cartridge's title; when that fails, nothing is written.

    Unless every size the command needs is given, dump, read-save and write-save first
    identify the cartridge as info does and take the sizes and save type of its table row;
    the options given take the place of those. A cartridge that is not in the table needs
    the options: the message says which.

    FILE is replaced without a question when it exists. The new file takes its place only
    once it is complete: a failed dump or read-save leaves an earlier FILE as it was.

OPTIONS
    --rom-size SIZE
        ROM size of dump. auto: the cartridge table's size, or for a cartridge the table
        does not know, the size measured on the cartridge (open bus or the ROM mirrored past
        its end).

    --single-pass
        dump: do not read a dump a second time when no known good dump proves it.

    --json
        dump: print the dump's report (also written beside the dump as FILE.txt) as one
        JSON object on standard output; every other message goes to standard error.

    --save-type TYPE
        sram, eep or flashram (fram). Only SRAM saves travel through the reader's
        commands: eep and flashram are refused, as in the window.

    --save-size SIZE
        Save size of read-save and write-save.

    --verify
        write-save: read the save back after writing and compare it with FILE; a
        difference fails the command and names the first differing offset.

    --script PATH
        The operation script to run instead of mapper/n64.nut beside the program.

    -h, --help
        Shows this text.

    --version
        Shows the program's name, the product's name and its version, and nothing else.

SIZES
    Bytes in decimal (12582912) or hexadecimal (0xC00000), or the name the settings panel
    shows, with or without its space: 96Mbit for a ROM size, 32K for a save size. Only the
    sizes the panel offers are accepted:
        ROM:   %1
        save:  %2
    Sizes taken from the cartridge table are used as they are.

OUTPUT
    The window's messages as plain text on standard output. When standard error is a
    terminal, a progress line there shows the bytes moved, the percentage, the speed in
    MB/s (10^6 bytes) and the time left. Errors of the command line itself go to standard
    error.

    Ctrl+C (SIGINT) or SIGTERM while an operation runs stops it after the current transfer,
    as the window's Cancel does; a second one ends the program at once.

EXIT STATUS
    0   success
    1   the operation failed: no reader, a cartridge that is not in the table (info, or a
        command without the sizes it needs), a save type this client does not handle, a
        missing script, a read or write error
    2   usage error: unknown command or option, missing FILE, a size that is not a number
        or has no row in the panel

ENVIRONMENT
    N64_READER_VOLUMES
        Mount points to search for the reader first, separated by colons.
)")
        .arg(size_row_names(SizeKind::Rom), size_row_names(SizeKind::Save));
}
