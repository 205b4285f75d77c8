// The event log: link and settings events, one timestamped line each on stderr.
#pragma once

// Writes "YYYY-MM-DD HH:MM:SS.mmm tavrin: <text>" and a line end as one write. Nothing per
// frame goes here: only events an engineer needs to tell why a display is dark.
void LogEvent(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
