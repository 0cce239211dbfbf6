#pragma once

// ulvane-dup --check DIR: the disk at DIR checked against its manifest history.
namespace CheckCommand {
// Whether the command line asks for a check rather than a copy.
bool isRequested(int argc, char** argv);
// The exit status: 0 when every listed file matches and nothing else is there, 1 otherwise, 2 for a bad
// command line.
int run(int argc, char** argv);
} // namespace CheckCommand
