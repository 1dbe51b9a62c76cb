#pragma once

#include "sipflow/SipSession.h"

#include <QList>
#include <QModelIndexList>
#include <QString>

#include <functional>

// One line of the selected sessions, as the diagram, the message pane and the session filter read it.
struct SessionLine
{
    QString text; // an element of SipSession::lines, unchanged
    ViewerRef viewer; // the tab of the line's session
    QString device; // that tab's device name, cleaned (see cleanDeviceName)
    int sessionIndex = 0; // position in the selection of the index that selected the session
};

// The device name of a tab (its device key and suffix), asked once per selected session.
using DeviceNameOf = std::function<QString(const ViewerRef& viewer)>;

// The device name without what says nothing about the device: "0.0.0.0" and "127.0.0.1" become
// empty; one "-web", "-tls" or "-tcp" at the end is removed.
QString cleanDeviceName(const QString& name);

// The lines of the sessions at the given positions of `sessions`, in selection order. With two
// or more sessions the display messages are interleaved by the time stamps that begin their head
// lines (equal stamps keep selection order, then line order); when some head line has no such
// stamp (MessageBlocks, for one), the sessions stay one after the other. allUnknown, when given,
// ends true exactly when every selected session is a "<unknown>" session.
QList<SessionLine> collectSessionLines(const QList<SipSession>& sessions, const QList<int>& selection,
                                       const DeviceNameOf& deviceName, bool* allUnknown = nullptr);

// The same for rows of the sessions table: column 0 of each row holds the session's 1-based number.
QList<SessionLine> collectSessionLines(const QList<SipSession>& sessions, const QModelIndexList& selection,
                                       const DeviceNameOf& deviceName, bool* allUnknown = nullptr);
