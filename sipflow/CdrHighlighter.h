#pragma once

#include "sipflow/SipHighlighter.h"

// Colours the CDR pane: the title, the leg lines, the separators, the labels and the
// termination reason by how the call ended.
class CdrHighlighter final : public GlobalColorHighlighter
{
    Q_OBJECT
public:
    explicit CdrHighlighter(QTextDocument* document);
    ~CdrHighlighter() override;

protected:
    void highlightBlock(const QString& text) override;
};
