#pragma once
// What the command line needs of the system beneath it: its terminal, its standard streams
// and what a vanished reader does. One implementation per system, in its folder.

#include <cstddef>
#include <cstdio>
#include <string>

// Standard error, numbered as the C runtime numbers its streams.
constexpr int kStandardError = 2;

// Readies the standard streams before anything is written. A reader that goes away (| head)
// makes writes fail instead of ending the process, and the streams carry the bytes as written.
void PrepareStandardStreams();
// Whether the stream is a terminal.
bool IsTerminal(int stream);
// The terminal's width in columns, or 0 when it does not say.
std::size_t TerminalColumns(int stream);
// Writes all of text to the stream; a terminal that has gone is no error of the run.
void WriteToTerminal(int stream, const std::string& text);
// Writes UTF-8 text to stdout or stderr in order with what the stream holds; a failure shows
// in the stream's error flag. A console shows it as the characters it stands for.
void WriteText(std::FILE* stream, const std::string& text);
// The system's words for why the last write to standard output failed.
std::string LastWriteErrorText();
