#pragma once

#include "sipflow/SessionLines.h"
#include "sipflow/SipSession.h"

#include <QList>
#include <QStringList>

// Appends collected session lines as a FILTER tab takes them. For the phone dialects (kinds 1
// to 4) the MessageBlock markers become layout: a block's SEQ element is dropped, its END
// element becomes an empty line and each further line is indented by four spaces; the lines
// of the other kinds go in unchanged.
void appendFilterLines(QStringList& out, const QList<SessionLine>& lines, SessionKind kind);
