/*
 * Sets the signal to ignored process-wide, a setting that exec keeps.
 */
#include "data/files/FileSizeLimit.h"

#include <csignal>

void ignoreFileSizeLimitSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}
