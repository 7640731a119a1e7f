// n64-reader: the cartridge reader's operations on the command line. See --help.

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "cli/reader_tool.h"
#include "frontend/operation_launcher.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    set_application_identity(QStringLiteral("n64-reader"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");

    ToolSetup setup;
    setup.defaultScript = default_script_path();
    setup.progressLine = ::isatty(STDERR_FILENO) == 1;

    // The arguments' own bytes: Qt's decoding of argv would replace what is not UTF-8.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    return run_reader_tool(arguments, out, err, setup);
}
