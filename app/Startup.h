#pragma once

struct StartRequest;

// The program's start: choose a project (or take the one the command line names), log in, show the
// main window; returns the exit code.
int runHalvorn(const StartRequest& request);
