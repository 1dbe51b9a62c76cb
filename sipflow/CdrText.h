#pragma once

#include "sipflow/Cdr.h"
#include "sipflow/SipSession.h"

#include <QList>
#include <QStringList>

// Appends the labelled lines of one call detail record, as the CDR pane shows them.
void appendCdrDetails(QStringList& out, const Cdr& record);

// The CDR pane's lines for the selected sessions, in selection order: the title, then per
// session its local-leg records before the others (a "SID:" heading when several are
// selected), or "not available" when none of them has a record.
QStringList cdrPaneLines(const QList<const SipSession*>& selected);
