#pragma once

#include <QString>

// Writing text (a title, a file path, a style) into an ffmpeg filter graph so that the filter receives
// exactly that text. ffmpeg reads the graph twice: the graph parser cuts it into filters at "," ";" "[" "]",
// then each filter cuts its arguments into options at ":". Each reading takes away one level of quotes
// ('...') and backslash escapes, so the text is escaped for the option first and for the graph around it.
// The shell level is the command line's own (ShellQuoting).
namespace FilterGraphQuoting {

// A whole option value: "text='…'". Text without \ ' : keeps its form exactly, between quotes.
QString quoted(const QString &text);

// Text for a place between the quotes of an option value that a command template writes itself, as in
// "filename='{{…}}'". Text without \ ' : is written unchanged.
QString escapedForQuotes(const QString &text);

}
