/*
 * Declares a dialog that edits highlighted keywords together with the colour and mode of each.
 * Edits collect in the list widget and m_formats, and accept moves them to Settings, so rejecting
 * the dialog drops them.
 */
#pragma once

#include <QDialog>
#include <QHash>
#include <QTextCharFormat>

class QColorDialog;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// A keyword's look while it is being edited; the foreground of format is the highlight colour.
struct HighlightFormat
{
    QTextCharFormat format;
    int mode = 0; // 0 colours the whole line, 1 only the match
};

class HighlightDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit HighlightDialog(QWidget* parent = nullptr);
    ~HighlightDialog() override;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void addKeyword();
    void updateKeyword();
    void removeKeyword();
    void chooseColor();
    void onColorSelected(const QColor& color);
    void onModeChanged(int mode);

private:
    QGroupBox* createKeywordsGroup();
    QGroupBox* createStyleGroup();
    QGroupBox* createActionsGroup();
    void loadFormats();
    QColorDialog* colorDialog(const QColor& initial);
    void setPreviewColor(const QColor& color);
    void setColorButton(const QColor& color);
    void setPreviewText(const QString& text);
    QString currentKeyword() const;

    QListWidget* m_keywordList = nullptr;
    QLabel* m_preview = nullptr;
    QPushButton* m_colorButton = nullptr;
    QComboBox* m_modeBox = nullptr;
    QLineEdit* m_keywordEdit = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QGroupBox* m_keywordsGroup = nullptr;
    QGroupBox* m_styleGroup = nullptr;
    QGroupBox* m_actionsGroup = nullptr;
    QLabel* m_colorLabel = nullptr;
    QLabel* m_modeLabel = nullptr;
    // Null until colorDialog creates it on first use, then reused.
    QColorDialog* m_colorDialog = nullptr;
    // The full keyword behind the preview, whose label may show a shortened text; empty when
    // nothing is selected.
    QString m_previewKeyword;
    // Must hold the same keywords as the list; keys are case-sensitive.
    QHash<QString, HighlightFormat> m_formats;
};
