#pragma once
// What the command line needs of the system beneath it: its terminal, its standard streams
// and the signal a vanished reader sends. One implementation per system, in its folder.

#include <cstddef>
#include <string>

// Standard error, numbered as the C runtime numbers its streams.
constexpr int kStandardError = 2;

// Whether the stream is a terminal.
bool IsTerminal(int stream);
// The terminal's width in columns, or 0 when it does not say.
std::size_t TerminalColumns(int stream);
// Writes all of text to the stream; a terminal that has gone is no error of the run.
void WriteToTerminal(int stream, const std::string& text);
// A reader that goes away (| head) makes writes fail instead of ending the process.
void IgnoreBrokenPipe();
// The system's words for why the last write to standard output failed.
std::string LastWriteErrorText();
