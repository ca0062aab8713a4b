#pragma once

// The program's start: choose a project, log in, show the main window; returns the exit code.
int runHalvorn();
