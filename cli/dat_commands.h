#pragma once

#include "cli/tool_arguments.h"

#include <QString>

class TextOutput;

// True for dat add, dat list and dat remove.
bool is_dat_command(ToolRequest::Command command);

// Runs dat add, dat list or dat remove on the DATs kept in `folder`; returns the exit status.
// What was added, listed or removed is a result; refusals and unreadable copies are errors.
int run_dat_command(const ToolRequest &request, TextOutput &output, const QString &folder);
