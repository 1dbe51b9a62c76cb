/*
 * Turns the process's soft descriptor limit into a bounded quota; for example, 1024 with divisor 4
 * gives 256 before clamping.
 */
#include "reception/ResourceLimits.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

int openFileShare(int divisor, int least, int most)
{
#ifdef Q_OS_UNIX
    rlimit files{};
    // An unlimited or unreadable limit falls through to `most`.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        return int(qBound<rlim_t>(rlim_t(least), files.rlim_cur / rlim_t(divisor), rlim_t(most)));
#else
    Q_UNUSED(divisor);
    Q_UNUSED(least);
#endif
    return most;
}
