// SIGINT and SIGTERM ask the gateway to stop; the event loops look at the flag between polls.
#pragma once

void InstallStopHandlers();
bool StopRequested();
