#include "cli/tool_arguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextCodec>
#include <algorithm>

#include "cli/size_options.h"
#include "engine/visible_name.h"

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
const QString kQuiet = QStringLiteral("quiet");
const QString kFormat = QStringLiteral("format");
const QString kHelp = QStringLiteral("help");
const QString kSinglePass = QStringLiteral("single-pass");
const QString kJson = QStringLiteral("json");

// Every option: its names (short ones first) and the name of its value, if it takes one.
struct OptionRow {
    QStringList names;
    QString valueName;
};

const QList<OptionRow> &optionRows()
{
    static const QList<OptionRow> rows{
        {{kRomSize}, QStringLiteral("size")},
        {{kSaveType}, QStringLiteral("type")},
        {{kSaveSize}, QStringLiteral("size")},
        {{kScript}, QStringLiteral("path")},
        {{kVerify}, QString()},
        {{kFormat}, QStringLiteral("format")},
        {{kSinglePass}, QString()},
        {{kJson}, QString()},
        {{QStringLiteral("q"), kQuiet}, QString()},
        {{QStringLiteral("h"), kHelp}, QString()},
    };
    return rows;
}

// The options every command takes.
const QStringList &commonOptions()
{
    static const QStringList names{kQuiet, kHelp};
    return names;
}

enum class FileArgument { None, Optional, Required };

struct CommandName {
    const char *name;
    Command command;
    FileArgument file;
    QStringList options;   // the options that apply to it besides the common ones
};

const QList<CommandName> &commands()
{
    static const QList<CommandName> list{
        {"info", Command::Info, FileArgument::None, {}},
        {"dump", Command::Dump, FileArgument::Optional, {kRomSize, kScript, kSinglePass, kJson}},
        {"read-save", Command::ReadSave, FileArgument::Optional,
         {kSaveType, kSaveSize, kScript, kFormat}},
        {"write-save", Command::WriteSave, FileArgument::Required,
         {kSaveType, kSaveSize, kScript, kVerify, kFormat}},
    };
    return list;
}

// The subcommands of "dat" and what follows each.
struct DatAction {
    const char *name;
    Command command;
    const char *argument;   // "FILE", "NAME" or none
};

const DatAction kDatActions[] = {
    {"add", Command::DatAdd, "FILE"},
    {"list", Command::DatList, nullptr},
    {"remove", Command::DatRemove, "NAME"},
};

// The long name of an option the parser reports by any of its names.
QString longName(const QString &name)
{
    for (const OptionRow &row : optionRows())
        if (row.names.contains(name))
            return row.names.last();
    return name;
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
    const QString ambiguity = ambiguous_size_message(text, kind);
    if (!ambiguity.isEmpty())
        return QStringLiteral("--%1: %2").arg(option, ambiguity);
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

// "dat add FILE", "dat list", "dat remove NAME"; they take only the common options.
ParsedArguments parseDatCommand(const QCommandLineParser &parser, const QStringList &positional)
{
    if (positional.size() < 2)
        return usageError(Text::tr("dat needs one of add, list, remove"));
    const auto *const end = std::end(kDatActions);
    const auto *const action = std::find_if(std::begin(kDatActions), end, [&](const DatAction &a) {
        return positional.at(1) == QLatin1String(a.name);
    });
    if (action == end)
        return usageError(Text::tr("unknown dat command '%1': use add, list or remove")
                              .arg(positional.at(1)));
    const int arguments = action->argument ? 1 : 0;
    const QLatin1String name(action->name);
    const QLatin1String argument(action->argument);
    if (positional.size() < 2 + arguments)
        return usageError(Text::tr("dat %1 needs a %2").arg(name, argument));
    if (positional.size() > 2 + arguments)
        return usageError(Text::tr("unexpected argument '%1'").arg(positional.at(2 + arguments)));
    if (arguments == 1 && positional.at(2).isEmpty())
        return usageError(Text::tr("dat %1: %2 is empty").arg(name, argument));
    for (const QString &option : parser.optionNames()) {
        if (!commonOptions().contains(longName(option)))
            return usageError(Text::tr("--%1 does not apply to dat").arg(longName(option)));
    }

    ParsedArguments parsed;
    parsed.kind = ParsedArguments::Kind::Run;
    parsed.request.command = action->command;
    if (action->command == Command::DatAdd)
        parsed.request.file = positional.at(2);
    if (action->command == Command::DatRemove)
        parsed.request.datName = positional.at(2);
    parsed.request.quiet = parser.isSet(kQuiet);
    return parsed;
}

} // namespace

std::optional<QStringList> decode_tool_arguments(const QList<QByteArray> &raw, QString &error)
{
    QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    QStringList arguments;
    for (const QByteArray &bytes : raw) {
        QTextCodec::ConverterState state;
        const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars != 0 || state.remainingChars != 0) {
            error = Text::tr("the argument '%1' is not valid UTF-8; file names must be, so that "
                             "their bytes reach the file system unchanged: rename the file")
                        .arg(escaped_bytes(bytes));
            return std::nullopt;
        }
        arguments << text;
    }
    return arguments;
}

QString escaped_bytes(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x")
                + QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return text;
}

ParsedArguments parse_tool_arguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    for (const OptionRow &row : optionRows())
        parser.addOption(QCommandLineOption(row.names, QString(), row.valueName));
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
    if (positional.first() == QLatin1String("dat"))
        return parseDatCommand(parser, positional);
    const auto found = std::find_if(commands().begin(), commands().end(), [&](const CommandName &c) {
        return positional.first() == QLatin1String(c.name);
    });
    if (found == commands().end())
        return usageError(Text::tr("unknown command '%1'").arg(visible_name(positional.first())));

    ParsedArguments parsed;
    ToolRequest &request = parsed.request;
    request.command = found->command;
    const int files = found->file == FileArgument::None ? 0 : 1;
    if (found->file == FileArgument::Required && positional.size() < 2)
        return usageError(Text::tr("%1 needs a FILE").arg(found->name));
    if (positional.size() - 1 > files)
        return usageError(Text::tr("unexpected argument '%1'").arg(visible_name(positional.at(files + 1))));
    if (positional.size() > 1)
        request.file = positional.at(1);
    if (files == 1 && positional.size() > 1 && request.file.isEmpty())
        return usageError(Text::tr("%1: FILE is empty").arg(found->name));

    for (const QString &option : parser.optionNames()) {
        const QString name = longName(option);
        if (!found->options.contains(name) && !commonOptions().contains(name))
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
    if (parser.isSet(kFormat)) {
        const std::optional<SaveFileFormat> format = parse_save_file_format(parser.value(kFormat));
        if (!format)
            return usageError(Text::tr("--format: '%1' is not one of native, swapped, retroarch")
                                  .arg(parser.value(kFormat)));
        request.saveFormat = *format;
        request.formatGiven = true;
    }
    request.scriptPath = parser.value(kScript);
    request.verify = parser.isSet(kVerify);
    request.quiet = parser.isSet(kQuiet);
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
    return Text::tr(R"USAGE(NAME
    n64-reader - back up N64 cartridges and move their saves from the command line

SYNOPSIS
    n64-reader info [-q]
    n64-reader dump [FILE] [--rom-size SIZE|auto] [--single-pass] [--json] [--script PATH] [-q]
    n64-reader read-save [FILE] [--format FORMAT] [--save-type TYPE] [--save-size SIZE]
                        [--script PATH] [-q]
    n64-reader write-save FILE [--verify] [--format FORMAT] [--save-type TYPE]
                         [--save-size SIZE] [--script PATH] [-q]
    n64-reader dat add FILE | dat list | dat remove NAME [-q]
    n64-reader --help
    n64-reader --version

DESCRIPTION
    The command-line companion of the N64 cartridge reader client. It finds the reader as
    the window does and runs the same operations, with the same messages.

    info
        Shows the reader's label and firmware text, and the cartridge's title, year,
        publisher, serial, ROM size and save memory from the built-in cartridge table.

    dump [FILE]
        Dumps the cartridge ROM to FILE (raw data as the cartridge bus delivers it), then
        shows its CRC32 and SHA-1, checks the boot check values in its header and looks it
        up among the known good dumps of the cartridge table. A check that fails is a
        warning: the file is kept and the exit status is that of the dump.

    read-save [FILE]
        Reads the cartridge's save memory (SRAM or FlashRAM) to FILE, in the form --format
        names.

    write-save FILE
        Writes FILE, in the form --format names, to the cartridge's save memory (SRAM or
        FlashRAM). A FILE whose size does not fit the save is refused. A FlashRAM save is
        always read back and compared after writing.
        First the save on the cartridge is read and kept as a file in the backups folder
        of the user's data location (by default ~/.local/share/n64-reader/backups), named
        after the time and the cartridge's title; when that fails, nothing is written. When
        FILE agrees with that save far better in the other byte order (at least 90% of its
        bytes, and fewer than 50% as it was read), nothing is written either, unless
        --format was given: the message names the option for each order.

    Before read-save or write-save reads or writes anything, a look at the save memory bus
    must not rule out the save type and size: open bus (nothing the reader can reach), a
    FlashRAM's status answer, or other data in the second SRAM bank than in the first. A
    save memory given by hand, or listed by the table, that the bus contradicts is refused
    with the reason. FlashRAM commands that land on an SRAM (which answers at the
    FlashRAM's command address too) leave it as it was.

    dat add FILE, dat list, dat remove NAME
        Keep DAT files, the lists of known good dumps that ROM managers use (No-Intro's
        N64 DAT, in its XML or its clrmamepro text form), in the user's data location (by
        default ~/.local/share/n64-reader/dats). add copies FILE there, in place of an
        earlier version of the same DAT (the same name in its header), and says how many
        games it holds; only its big-endian (.z64) images are used, .n64 and .v64 ones are
        skipped. A file that is not an N64 DAT (another system's, malformed or cut short)
        is refused with the line and the reason, and nothing changes. list shows the name,
        version and number of games of each DAT; remove removes the DAT named NAME.

    Unless every size the command needs is given, dump, read-save and write-save first
    identify the cartridge as info does and take the sizes and save type of its table row;
    the options given take the place of those. A cartridge that is not in the table takes
    the save memory its bus shows (a FlashRAM, or an SRAM in three banks); where the bus
    cannot tell, it needs the options: the message says which.

    Without FILE, dump and read-save name the file after the cartridge, in the current
    folder: its title from the cartridge table, or else the name in its ROM header, or else
    "cartridge", with .z64 for a dump and, for a save, .sav in the cartridge's order, .sra
    or .fla word-swapped and .srm for RetroArch. Such a name never replaces a file: when it
    is taken, " (2)", " (3)", ... is added. To find the name, the cartridge is identified
    even when every size is given.

    A FILE given is replaced without a question when it exists. The new file takes its
    place only once it is complete: a failed or interrupted dump or read-save leaves an
    earlier FILE as it was. FILE must be valid UTF-8: a name with other bytes is refused,
    as its bytes could not reach the file system unchanged.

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
        sram, eep or flashram (fram). SRAM and FlashRAM sit on the cartridge bus that the
        reader's commands reach; eep is refused, as in the window: EEPROM saves are on the
        cartridge's serial line, which this reader cannot reach.

    --format FORMAT
        read-save and write-save: the form of FILE, never guessed from its name. Given, it
        also wins over the comparison with the save on the cartridge before a write.
        native: the cartridge's own order (ares, MiSTer, flash carts); the default.
        swapped: each 32-bit word byte-swapped (Project64, mupen64plus).
        retroarch: a RetroArch .srm; read-save into an existing .srm replaces only this
        save's part and keeps the rest, write-save takes only this save's part. The
        96 KiB SRAM has no place in a .srm.

    --save-size SIZE
        Save size of read-save and write-save.

    --verify
        write-save: read the save back after writing and compare it with FILE; a
        difference fails the command and names the first differing offset.

    --script PATH
        The operation script to run instead of mapper/n64.nut beside the program. A
        folder is refused.

    -q, --quiet
        Shows only results and errors: no start lines, no steps, no progress line. When
        the command fails, the messages that led to the failure are shown with it.

    -h, --help
        Shows this text.

    --version
        Shows the program's name, the product's name and its version, and nothing else.

SIZES
    Bytes in decimal (12582912) or hexadecimal (0xC00000), or a number with a unit, with
    or without a space, in any letter case: MiB, KiB (2^20, 2^10 bytes), Mbit, Kbit
    (2^20, 2^10 bits): 12MiB, 96Mbit, 32KiB, 256Kbit. The settings panel's names work
    too: 96 Mbit for a ROM size, "32 K" (with its space: kibibytes) for a save size. A
    bare M or K (32M, 32K) is refused: it could mean either unit. Only the sizes the
    panel offers are accepted:
        ROM:   %1
        save:  %2
    Sizes taken from the cartridge table are used as they are.

OUTPUT
    Standard output carries the results, and nothing else: the Info report (the reader
    and an identified cartridge), the checks of a dump (CRC32, SHA-1, header checksum,
    the comparison with the known good dump), "Verify OK." of a save write, and
    ">Success!". Everything else goes to standard error: the start lines and steps of an
    operation, notes, errors, and ">Operation failure.". A script can keep the results
    with n64-reader ... > results.txt.

    When standard error is a terminal (and without -q), a progress line there shows the
    MiB moved (KiB for a save), the percentage, the speed in MiB/s and the time left.

    Text that comes from the reader, the cartridge table, a script or the command line
    is shown without control characters and escape sequences.

    When no reader is found, the volumes searched are listed, with how to name a reader
    mounted elsewhere (N64_READER_VOLUMES).

SIGNALS
    Ctrl+C (SIGINT), SIGTERM or SIGHUP while an operation runs stops it after the current
    transfer, as the window's Cancel does: no file is written and an earlier FILE is
    kept; one line says what was cancelled. A second one ends the program at once,
    removing its temporary file. An operation that does not stop within 5 seconds (a
    script that does not answer) is left: the program says so, removes its temporary
    file and ends.

    A save write that has begun writing the cartridge is never interrupted: the program
    says so at every signal and ends when the write has (its exit status is then that of
    the write). It has begun once its first sector erase, page program or SRAM write went
    to the reader; before that (while the save is read for the backup, or a FlashRAM is
    asked for its id), a signal stops it with nothing written to the cartridge.

EXIT STATUS
    0   success
    1   the operation failed: no reader, a cartridge that is not in the table (info, or a
        command without the sizes it needs), a save type this client does not handle, a
        missing script or a folder given as one, a read or write error
    2   usage error: unknown command or option, missing FILE, a size that is not a number,
        is ambiguous or has no row in the panel, an argument that is not valid UTF-8
    130 interrupted by SIGINT (Ctrl+C)
    143 interrupted by SIGTERM
    129 interrupted by SIGHUP (the terminal closed)

ENVIRONMENT
    N64_READER_VOLUMES
        Mount points to search for the reader first, separated by colons.

    XDG_DATA_HOME, HOME
        Where the user's data location, and so the backups folder, is.
)USAGE")
        .arg(size_row_names(SizeKind::Rom), size_row_names(SizeKind::Save));
}
