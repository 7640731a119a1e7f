/*
 * Turns the tool's arguments into a ParsedArguments that is either a request to run, a help
 * request, or an error text. QCommandLineParser is set up from optionRows. The first positional
 * argument then selects an entry in commands(), the dat subcommands, or help. Each command entry
 * states whether it takes a FILE and which options apply, and any other option present is refused,
 * naming the option by its long name. Option values are parsed only after that check. Each refusal
 * is built by usageError or unknownCommand. decode_tool_arguments is the step before this, for raw
 * bytes.
 */
#include "cli/tool_arguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextCodec>
#include <algorithm>

#include "cli/nearest_name.h"
#include "cli/size_options.h"
#include "engine/visible_name.h"
#include "doc/manual_text.h"
#include "n64_reader_manual.h"

namespace {

struct Text {
    // This gives tr() the "ToolArguments" translation context.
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
const QString kBriefHelp = QStringLiteral("h");
const QString kSinglePass = QStringLiteral("single-pass");
const QString kJson = QStringLiteral("json");

// Every option: its names (short ones first) and the name of its value, if it takes one.
struct OptionRow {
    // Short names come first, so names.last() is always the long name; longName and
    // optionSuggestion rely on that.
    QStringList names;
    QString valueName;
};

const QList<OptionRow> &optionRows()
{
    // "q" and "quiet" share one row. "help" and "h" are separate options because they select
    // different help kinds.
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
        {{kHelp}, QString()},
        {{kBriefHelp}, QString()},
    };
    return rows;
}

// The options every command takes.
const QStringList &commonOptions()
{
    // These are accepted by every command, including dat and its subcommands.
    static const QStringList names{kQuiet, kHelp, kBriefHelp};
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
    // info takes no FILE, dump and read-save may take one, and write-save must have one; the
    // option list of each is checked in parse_tool_arguments.
    static const QList<CommandName> list{
        {"info", Command::Info, FileArgument::None, {kJson}},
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

// The command that shows the manual, as --help does.
const QString kHelpCommand = QStringLiteral("help");

// Used for "did you mean" suggestions and to check "help COMMAND". It also contains dat and help,
// which have no entry in commands().
QStringList commandNames()
{
    QStringList names;
    for (const CommandName &command : commands())
        names << QLatin1String(command.name);
    return names << QStringLiteral("dat") << kHelpCommand;
}

// " Did you mean --rom-size?" for an option misspelt that way; nothing otherwise.
QString optionSuggestion(const QStringList &unknown)
{
    // A suggestion is made only when exactly one option is unknown.
    if (unknown.size() != 1)
        return QString();
    QStringList names;
    // Only long names are offered. "version" is added although the parser does not know it,
    // because asks_for_version handles it before parsing.
    for (const OptionRow &row : optionRows())
        if (row.names.last().size() > 1)
            names << row.names.last();
    names << QStringLiteral("version");
    const QString nearest = nearest_name(unknown.first(), names);
    // When nearest_name returns nothing, the parser's error stands alone.
    return nearest.isEmpty() ? QString() : Text::tr(" Did you mean --%1?").arg(nearest);
}

ParsedArguments unknownCommand(const QString &name)
{
    ParsedArguments parsed;
    const QString nearest = nearest_name(name, commandNames());
    // The name the user typed passes through visible_name before it is quoted; the suggested name
    // comes from the fixed list.
    parsed.error = nearest.isEmpty()
        ? Text::tr("unknown command '%1'").arg(visible_name(name))
        : Text::tr("unknown command '%1'; did you mean '%2'?").arg(visible_name(name), nearest);
    return parsed;
}

ParsedArguments help(ParsedArguments::Kind kind)
{
    ParsedArguments parsed;
    parsed.kind = kind;
    return parsed;
}

// The long name of an option the parser reports by any of its names.
QString longName(const QString &name)
{
    for (const OptionRow &row : optionRows())
        if (row.names.contains(name))
            return row.names.last();
    // A name in no row is returned unchanged.
    return name;
}

ParsedArguments usageError(const QString &error)
{
    ParsedArguments parsed;
    // Only the error is set; kind keeps ParsedArguments' default.
    parsed.error = error;
    return parsed;
}

// Reads a size option; an error text when it is no size or the panel has no row for it.
QString readSize(const QCommandLineParser &parser, const QString &option, SizeKind kind,
                 std::optional<int32_t> &size)
{
    // An option that was not given leaves `size` as it was and is no error.
    if (!parser.isSet(option))
        return QString();
    const QString text = parser.value(option);
    // The ambiguity check runs first. parse_size would not read "32M" and would give only the
    // plainer "is not a size"; a save's "32 K" is not flagged here and goes on to parse_size.
    const QString ambiguity = ambiguous_size_message(text, kind);
    if (!ambiguity.isEmpty())
        return QStringLiteral("--%1: %2").arg(option, ambiguity);
    size = parse_size(text, kind);
    if (!size)
        return Text::tr("--%1: '%2' is not a size").arg(option, text);
    // For example, "12MiB" parses to 12582912, but it is refused unless that exact count is one of
    // the panel's rows.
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
    // positional.at(0) is "dat" itself, so a subcommand needs a second argument.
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
    // "dat add" needs three positionals and "dat list" exactly two; for example, "dat list x" is
    // refused on x.
    if (positional.size() < 2 + arguments)
        return usageError(Text::tr("dat %1 needs a %2").arg(name, argument));
    if (positional.size() > 2 + arguments)
        return usageError(Text::tr("unexpected argument '%1'").arg(positional.at(2 + arguments)));
    if (arguments == 1 && positional.at(2).isEmpty())
        return usageError(Text::tr("dat %1: %2 is empty").arg(name, argument));
    // optionNames reports names as typed, so "q" is mapped to "quiet" before the check.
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
    // This decodes each argument strictly from UTF-8.
    QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    QStringList arguments;
    for (const QByteArray &bytes : raw) {
        QTextCodec::ConverterState state;
        const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        // Both bad sequences (invalidChars) and a sequence cut off at the end (remainingChars)
        // make the argument invalid.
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
        // Printable ASCII stays as it is; every other byte, and the backslash itself, becomes
        // \xHH, so the bytes 'a', 0xFF, '\' give "a\xFF\x5C".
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
    // A program name is put in front because the parser treats the first entry as one.
    if (!parser.parse(QStringList{QStringLiteral("n64-reader")} + arguments))
        return usageError(parser.errorText() + optionSuggestion(parser.unknownOptionNames()));
    // Help is checked before the command, so "dump --help" shows the manual even when the dump's
    // other arguments would be refused; only the parser's own errors come first.
    if (parser.isSet(kHelp))
        return help(ParsedArguments::Kind::Help);
    if (parser.isSet(kBriefHelp))
        return help(ParsedArguments::Kind::BriefHelp);

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(Text::tr("no command given"));
    if (positional.first() == QLatin1String("dat"))
        return parseDatCommand(parser, positional);
    if (positional.first() == kHelpCommand) {
        // "help" or "help COMMAND": the manual, which describes every command.
        if (positional.size() > 2)
            return usageError(Text::tr("unexpected argument '%1'").arg(positional.at(2)));
        // "help dat" and "help help" are accepted; "help foo" is refused as an unknown command.
        if (positional.size() == 2 && !commandNames().contains(positional.at(1)))
            return unknownCommand(positional.at(1));
        return help(ParsedArguments::Kind::Help);
    }
    const auto found = std::find_if(commands().begin(), commands().end(), [&](const CommandName &c) {
        return positional.first() == QLatin1String(c.name);
    });
    if (found == commands().end())
        return unknownCommand(positional.first());

    ParsedArguments parsed;
    ToolRequest &request = parsed.request;
    request.command = found->command;
    const int files = found->file == FileArgument::None ? 0 : 1;
    if (found->file == FileArgument::Required && positional.size() < 2)
        return usageError(Text::tr("%1 needs a FILE").arg(found->name));
    // With no FILE, "info x" is refused on x; with one, "dump a b" is refused on b.
    if (positional.size() - 1 > files)
        return usageError(Text::tr("unexpected argument '%1'").arg(visible_name(positional.at(files + 1))));
    if (positional.size() > 1)
        request.file = positional.at(1);
    // An empty FILE is refused even where FILE is optional.
    if (files == 1 && positional.size() > 1 && request.file.isEmpty())
        return usageError(Text::tr("%1: FILE is empty").arg(found->name));

    for (const QString &option : parser.optionNames()) {
        const QString name = longName(option);
        if (!found->options.contains(name) && !commonOptions().contains(name))
            return usageError(Text::tr("--%1 does not apply to %2").arg(name, found->name));
    }
    // value() is empty for an unset option, so romSizeAuto is only true when "auto" was given;
    // "auto" then skips readSize.
    request.romSizeAuto = parser.value(kRomSize) == QLatin1String("auto");
    request.singlePass = parser.isSet(kSinglePass);
    request.json = parser.isSet(kJson);
    // Both sizes are read when the list is built, and the rom-size error is reported before the
    // save-size one.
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
        // formatGiven records that the user chose a format, which saveFormat alone cannot show.
        request.formatGiven = true;
    }
    // scriptPath is empty when --script was not given.
    request.scriptPath = parser.value(kScript);
    request.verify = parser.isSet(kVerify);
    request.quiet = parser.isSet(kQuiet);
    parsed.kind = ParsedArguments::Kind::Run;
    return parsed;
}

bool asks_for_version(const QStringList &arguments)
{
    // indexOf gives -1 when there is no "--", and mid(0, -1) returns the whole list. "--version"
    // after "--" is a positional argument and does not count; anywhere before it, even after a
    // command, it does.
    const int end = arguments.indexOf(QStringLiteral("--"));
    return arguments.mid(0, end).contains(QStringLiteral("--version"));
}

QString tool_version()
{
    // The version comes from N64_READER_VERSION and is followed by a line feed.
    return QStringLiteral("n64-reader (N64 Reader) " N64_READER_VERSION "\n");
}

QString tool_usage()
{
    return QString::fromUtf8(kN64ReaderManual);
}

QString tool_brief_usage()
{
    // This is the brief help taken from the same manual text that tool_usage prints in full.
    return QString::fromStdString(brief_help(kN64ReaderManual, "n64-reader"));
}
