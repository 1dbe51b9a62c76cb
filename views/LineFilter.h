#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QRegularExpression;

// Line filters over a snapshot of a view's text: one line per document block, so the
// text's last (usually empty) part counts as a line too. Lines are separated by "\n", or by
// U+2029 in a document's raw text (block texts hold neither). Every output line is
// followed by "\n".
namespace LineFilter {

// Called after each line with the number of lines done; lets the caller show progress.
using Progress = std::function<void(qsizetype done)>;

const QRegularExpression& sessionTagExpression();
const QRegularExpression& sipRequestExpression();

QString cdrPattern();
QString errorPattern();
QString warningPattern();

qsizetype lineCount(QStringView text, QChar separator = u'\n');

// For a text of lines joined by "\n": an expression that, run over the whole text, finds a
// match starting at or before every place where the line expression matches within a line
// (it may find more, across lines). Empty when the pattern holds a construct for which that is
// not sure (subject anchors \A \Z \z \G \K, any "(?" or "(*" group, possessive quantifiers).
// It lets a search skip the lines that cannot match in one pass of the regex engine. One gap:
// "^" does not match after a final "\n", so an empty last line must be tried on its own.
std::optional<QRegularExpression> wholeTextExpression(const QRegularExpression& lineExpression);

// A document's raw text made ready for line-wise work, in one pass: the block separators
// (U+2029) become "\n" and, when asked, non-breaking spaces spaces.
void prepareRawText(QString& raw, bool nbspAsSpace);
// QStringView::isValidUtf16, quick for the usual text without any surrogate.
bool isValidUtf16(QStringView text);

QString bySession(QStringView text, const QString& sid, const Progress& progress = {}, QChar separator = u'\n');
QString byRegex(QStringView text, const QString& pattern, const Progress& progress = {}, QChar separator = u'\n');
QString containing(QStringView text, const QString& needle, bool keep, const Progress& progress = {},
                   QChar separator = u'\n');
// Two passes; progress counts lines of both passes (2 x lineCount in total).
QString outNonCalls(QStringView text, const Progress& progress = {}, QChar separator = u'\n');

// Display filter: mode 0 drops the matching lines, mode 1 keeps only them.
QString content(const QString& text, const QRegularExpression& expression, int mode);

// A tab title's sort key: a leading dotted quad zero-filled to three digits per group.
QString sortKey(const QString& title);

// Merges two runs of whole messages (a line and the continuation lines that begin with a space),
// each in order, into out: a message of added goes before one of existing that sorts after it.
void mergeLines(const QStringList& existing, const QStringList& added, QStringList& out);

} // namespace LineFilter
