#pragma once

#include "sipflow/SessionLines.h"

#include <QList>
#include <QString>
#include <QStringList>

// The whole text of one message of the collected session lines, cleaned of the log's wrapping:
// the time-stamped header (when withPrefix), the start line, the header fields and the body,
// with a message split over several records joined again. lineIndex is where the message begins
// (-1 reads as 0); at most ten sequence-tagged records are read. viewer, when given, receives the
// tab of the first collected line (when there is one). Elements may hold line feeds.
QStringList messageText(const QList<SessionLine>& lines, const QString& timeStamp, int lineIndex, bool withPrefix,
                        ViewerRef* viewer = nullptr);
