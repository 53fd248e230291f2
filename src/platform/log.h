// Log output through the installed front end. Texts are formatted
// printf-style into at most 1023 characters.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace kav {

void LogLine(const char* format, ...);   // a normal line
void LogText(const char* text);          // a finished text, unchanged (cut at 1023)
void LogError(const char* format, ...);  // an error line, counted; null format only counts
void LogErrorV(const char* format, va_list args);

// ReportEntry: "Extracting %s" or "Skipping %s" ("Testing %s" when testing),
// one message pumped; false when the run has been cancelled.
bool ReportEntry(const char* name, bool skipped, bool testing = false);

// Breaks lines longer than width characters for a message box: after the
// last blank, backslash or slash that still fits (a blank becomes the break),
// else inside the word. In place; the result is cut to capacity.
void WrapForBox(char* text, size_t capacity, size_t width = 64);

// Bounded formatting used everywhere (result always terminated).
int FormatText(char* out, size_t capacity, const char* format, ...);
int FormatTextV(char* out, size_t capacity, const char* format, va_list args);

}  // namespace kav
