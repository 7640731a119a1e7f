/*
 * Runs the three dat commands on a DatStore opened on `folder` and turns each outcome into output
 * lines and an exit status. A refused add or remove prints its error through complain() and fails;
 * a successful one prints the outcome's summary as a result. Listing never fails: the problems
 * found in the stored copies are errors, and each readable DAT gives one result line.
 */
#include "cli/dat_commands.h"

#include "cli/reader_tool.h"
#include "cli/text_output.h"
#include "frontend/dat_store.h"

#include <QCoreApplication>

namespace {

struct Text {
    Q_DECLARE_TR_FUNCTIONS(DatCommands)
};

using Command = ToolRequest::Command;

void complain(TextOutput &output, const QString &text)
{
    output.error(QStringLiteral("n64-reader: ") + text);
}

// The problems read from the store are printed but do not change the exit status, so a list with
// unreadable copies still succeeds.
int list(const DatStore &store, TextOutput &output)
{
    const DatStoreContents contents = store.read();
    for (const QString &problem : contents.problems)
        complain(output, problem);
    // An empty store is a message rather than an error, and the run still succeeds.
    if (contents.dats.isEmpty())
        output.message(
            Text::tr("No DAT file has been added; add one with n64-reader dat add FILE."));
    for (const StoredDat &stored : contents.dats)
        output.result(dat_list_line(stored.dat));
    return kToolSuccess;
}

} // namespace

bool is_dat_command(Command command)
{
    return command == Command::DatAdd || command == Command::DatList
        || command == Command::DatRemove;
}

int run_dat_command(const ToolRequest &request, TextOutput &output, const QString &folder)
{
    const DatStore store(folder);
    switch (request.command) {
    case Command::DatAdd: {
        const DatAddOutcome outcome = store.add(request.file);
        if (!outcome.added) {
            complain(output, outcome.error);
            return kToolFailure;
        }
        output.result(outcome.summary());
        return kToolSuccess;
    }
    case Command::DatRemove: {
        const DatRemoveOutcome outcome = store.remove(request.datName);
        if (!outcome.removed) {
            complain(output, outcome.error);
            return kToolFailure;
        }
        output.result(outcome.summary());
        return kToolSuccess;
    }
    case Command::DatList:
        return list(store, output);
    // Any command that is_dat_command() rejects falls through to the usage-error status.
    default:
        break;
    }
    return kToolUsageError;
}
