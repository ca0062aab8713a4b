#pragma once

// Under a file-size limit (ulimit -f) the kernel ends a process whose write goes past it (SIGXFSZ).
// Ignored, the write fails instead and is reported like one on a full disk, with nothing half-written
// left behind. Each program calls this first thing.
void ignoreFileSizeLimitSignal();
