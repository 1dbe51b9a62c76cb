#pragma once

#include "sipflow/DiagramBuilder.h"

// The message starts that belong to one dialect, as the diagram walk calls them. The walk never
// hands them a line longer than the scans' limit.

// Device logs: routing-manager requests and results, PSTN events, the voice-bot gateway, REST
// exchanges and IP-phone message dumps.
class SbcStarts final : public DialectStarts
{
public:
    bool lineRules(DiagramWalk& walk, const QString& text) override;
};

// Pellor phones: their HTTP and DNS exchanges beside SIP.
class PellorStarts final : public DialectStarts
{
public:
    void header(DiagramWalk& walk, const QString& text) override;
    bool lineRules(DiagramWalk& walk, const QString& text) override;
};

// The call-recording plug-in's dispatch records: one message drawn as three rows between the
// caller, the plug-in, the recorder and the callee.
class BrevaneStarts final : public DialectStarts
{
public:
    void header(DiagramWalk& walk, const QString& text) override;
    bool lineRules(DiagramWalk& walk, const QString& text) override;
    bool addRows(DiagramWalk& walk, int from, int to) override;
};

// The voice-bot connector: messages with the SBC, the bots and the dialer, labelled from their
// JSON bodies.
class ZintraStarts final : public DialectStarts
{
public:
    bool lineRules(DiagramWalk& walk, const QString& text) override;

private:
    // Characters that continuation lines may still add to message bodies in this build; a body
    // takes its following lines again for every start inside it, so a log of nested starts would
    // otherwise cost the square of its size.
    qsizetype m_budget = -1;
};
