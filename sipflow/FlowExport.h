#pragma once

#include "sipflow/FlowDiagram.h"

#include <QString>
#include <QStringList>

#include <functional>

// The text of a drawn row's message, without its header lines (as the message pane reads it).
using FlowMessageText = std::function<QStringList(const FlowMessage& row)>;

// The drawn flow as a ladder of characters followed by every row's message: plain text, or a
// self-contained HTML page on which a click on a row's label shows that row's message. Reads the
// columns and the rows as drawn (after layout()).
QString flowAsText(const FlowDiagram& diagram, const FlowMessageText& messageText);
QString flowAsHtml(const FlowDiagram& diagram, const FlowMessageText& messageText);
