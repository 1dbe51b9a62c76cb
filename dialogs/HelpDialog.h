#pragma once

#include <QDialog>

class QDialogButtonBox;
class QTextBrowser;

// The user guide, ":/help/overview.html", with icons suited to the theme.
class HelpDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit HelpDialog(QWidget* parent = nullptr);

private:
    QTextBrowser* m_browser = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// The supported log file formats, ":/help/formats.html".
class FormatsDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit FormatsDialog(QWidget* parent = nullptr);

private:
    QTextBrowser* m_browser = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// The release notes, ":/help/history.html".
class HistoryDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit HistoryDialog(QWidget* parent = nullptr);

private:
    QTextBrowser* m_browser = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
