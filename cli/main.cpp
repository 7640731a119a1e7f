// n64-reader: the cartridge reader's operations on the command line. See --help.

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "cli/reader_tool.h"
#include "cli/tool_arguments.h"
#include "frontend/app_paths.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The window's names: both keep their save backups in the same data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Dummy Project"));
    QCoreApplication::setApplicationName(QStringLiteral("Dummy name"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");

    ToolSetup setup;
    setup.defaultScript = mapper_script_path();
    setup.progressLine = ::isatty(STDERR_FILENO) == 1;

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (asks_for_version(arguments)) {
        out << tool_version();
        return 0;
    }
    return run_reader_tool(arguments, out, err, setup);
}
