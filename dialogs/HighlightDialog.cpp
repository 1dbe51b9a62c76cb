/*
 * Lets the user edit the highlighted keywords with a colour and a mode for each, working on a copy
 * until OK is pressed. loadFormats fills m_formats, keyed by keyword, from Settings; selecting a
 * list entry passes its data through onCurrentItemChanged to the preview, colour button and mode
 * box, and the edit slots write back into m_formats. The list widget holds the keywords and their
 * order, m_formats their formats, so adding, renaming and removing must keep the two in step.
 * accept replaces the stored highlights from both, while Cancel leaves Settings as it was.
 */
#include "dialogs/HighlightDialog.h"

#include "settings/Settings.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

// The foreground and the mode are what the user can change; the background is the one set for the
// application, and accept does not write it back.
HighlightFormat newFormat(const QColor& foreground, int mode)
{
    HighlightFormat format;
    format.format.setForeground(QBrush(foreground));
    format.format.setBackground(QBrush(Settings::instance()->backgroundColor()));
    format.mode = mode;
    return format;
}

} // namespace

HighlightDialog::HighlightDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(tr("Highlight Keywords"));
    setMinimumSize(540, 320);

    // No entry may become current until the three groups exist, because onCurrentItemChanged uses
    // the preview, mode box and line edit made by the later two.
    m_keywordsGroup = createKeywordsGroup();
    m_styleGroup = createStyleGroup();
    m_actionsGroup = createActionsGroup();

    auto* okButton = new QPushButton(tr("OK"), this);
    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    // With default and auto-default off, Enter in the keyword field reaches addKeyword through
    // returnPressed and does not also press OK and close the dialog.
    okButton->setDefault(false);
    okButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    connect(okButton, &QPushButton::clicked, this, &HighlightDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_keywordsGroup, 0, 0);
    layout->addWidget(m_styleGroup, 0, 1, 1, 2);
    layout->addWidget(m_actionsGroup, 1, 0, 1, 3);
    layout->addWidget(okButton, 2, 1);
    layout->addWidget(cancelButton, 2, 2);
}

HighlightDialog::~HighlightDialog() = default;

QGroupBox* HighlightDialog::createKeywordsGroup()
{
    auto* group = new QGroupBox(tr("Keywords"), this);
    auto* box = new QHBoxLayout(group);
    m_keywordList = new QListWidget(group);
    box->addWidget(m_keywordList);

    QStringList keywords = Settings::instance()->keywordList();
    keywords.removeDuplicates();
    // Case-sensitive order puts capitals first: "Warn" comes before "alert". Keywords added later
    // go to the end and are sorted in when the dialog is next built.
    keywords.sort(Qt::CaseSensitive);
    m_keywordList->addItems(keywords);
    loadFormats();
    connect(m_keywordList, &QListWidget::currentItemChanged, this, &HighlightDialog::onCurrentItemChanged);
    return group;
}

void HighlightDialog::loadFormats()
{
    Settings* settings = Settings::instance();
    const QStringList keywords = settings->keywordList();
    for (const QString& keyword : keywords)
        m_formats.insert(keyword, newFormat(settings->highlightColor(keyword), settings->highlightMode(keyword)));
}

QGroupBox* HighlightDialog::createStyleGroup()
{
    auto* group = new QGroupBox(tr("Style"), this);
    auto* grid = new QGridLayout(group);

    m_preview = new QLabel(group);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setAutoFillBackground(true);
    m_preview->setFrameShape(QFrame::Box);
    m_preview->setMinimumHeight(24);

    m_colorLabel = new QLabel(tr("Highlight Color"), group);
    m_colorButton = new QPushButton(group);
    m_colorButton->setFlat(true);
    m_colorButton->setAutoFillBackground(true);
    m_colorButton->setFixedSize(32, 32);
    m_colorButton->setAutoDefault(false);
    connect(m_colorButton, &QPushButton::clicked, this, &HighlightDialog::chooseColor);

    m_modeLabel = new QLabel(tr("Highlight Mode"), group);
    m_modeBox = new QComboBox(group);
    // The position in the box is the stored mode, 0 for Line and 1 for Keyword, so reordering the
    // entries would change what saved settings mean. The signal is connected afterwards, so the
    // jump from no selection to entry 0 is not taken for an edit.
    m_modeBox->addItems({tr("Line"), tr("Keyword")});
    connect(m_modeBox, &QComboBox::currentIndexChanged, this, &HighlightDialog::onModeChanged);

    grid->addWidget(m_preview, 0, 0, 1, 2);
    grid->addWidget(m_colorLabel, 1, 0);
    grid->addWidget(m_colorButton, 1, 1);
    grid->addWidget(m_modeLabel, 2, 0);
    grid->addWidget(m_modeBox, 2, 1);
    grid->addWidget(new QLabel(group), 3, 0);
    grid->setRowStretch(3, 1);

    setPreviewColor(Settings::instance()->foregroundColor());
    return group;
}

QGroupBox* HighlightDialog::createActionsGroup()
{
    auto* group = new QGroupBox(tr("Actions"), this);
    auto* box = new QHBoxLayout(group);
    m_keywordEdit = new QLineEdit(group);
    m_addButton = new QPushButton(tr("Add"), group);
    m_updateButton = new QPushButton(tr("Update"), group);
    m_removeButton = new QPushButton(tr("Remove"), group);
    for (QPushButton* button : {m_addButton, m_updateButton, m_removeButton})
        button->setAutoDefault(false);
    box->addWidget(m_keywordEdit, 1);
    box->addWidget(m_addButton);
    box->addWidget(m_updateButton);
    box->addWidget(m_removeButton);
    connect(m_keywordEdit, &QLineEdit::returnPressed, this, &HighlightDialog::addKeyword);
    connect(m_addButton, &QPushButton::clicked, this, &HighlightDialog::addKeyword);
    connect(m_updateButton, &QPushButton::clicked, this, &HighlightDialog::updateKeyword);
    connect(m_removeButton, &QPushButton::clicked, this, &HighlightDialog::removeKeyword);
    return group;
}

QString HighlightDialog::currentKeyword() const
{
    const QListWidgetItem* item = m_keywordList->currentItem();
    return item ? item->text() : QString();
}

// Keeps the full text in m_previewKeyword, since the label may hold a shortened one, and cuts the
// shown text to the label's width less 8 pixels. The result depends on the current width, so
// showEvent calls this again.
void HighlightDialog::setPreviewText(const QString& text)
{
    m_previewKeyword = text;
    const QFontMetrics metrics(QApplication::font());
    m_preview->setText(metrics.elidedText(text, Qt::ElideRight, m_preview->width() - 8));
}

// Shows the format of the new current entry. With no entry, or a keyword that has no format yet,
// it shows black and mode 0. The line edit keeps its text when current is null.
void HighlightDialog::onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* /*previous*/)
{
    const QString text = current ? current->text() : QString();
    if (current)
        m_keywordEdit->setText(text);
    setPreviewText(text);

    QColor color(Qt::black);
    int mode = 0;
    const auto it = m_formats.constFind(text);
    if (it != m_formats.constEnd()) {
        color = it->format.foreground().color();
        mode = it->mode;
    }
    setPreviewColor(color);
    // Showing another keyword's mode is not an edit: without the blocker the box would store
    // the shown mode under a keyword that has no entry yet (a freshly added one) as black.
    const QSignalBlocker blocker(m_modeBox);
    m_modeBox->setCurrentIndex(mode);
}

// Adds the typed text at the end of the list, or selects the entry if that exact text is already
// there. The comparison is case-sensitive, so "Error" and "error" are two keywords.
void HighlightDialog::addKeyword()
{
    const QString text = m_keywordEdit->text();
    if (text.isEmpty())
        return;

    for (int row = 0; row < m_keywordList->count(); ++row) {
        QListWidgetItem* item = m_keywordList->item(row);
        if (item->text() == text) {
            m_keywordList->setCurrentItem(item);
            m_keywordEdit->selectAll();
            return;
        }
    }

    auto* item = new QListWidgetItem(text, m_keywordList);
    // This runs onCurrentItemChanged at once, before the keyword has a format, so the preview is
    // set to black. The block below then stores the default format and shows its colour.
    m_keywordList->setCurrentItem(item);
    if (!m_formats.contains(text)) {
        Settings* settings = Settings::instance();
        m_formats.insert(text, newFormat(settings->foregroundColor(), 0));
        setPreviewColor(settings->foregroundColor());
        const QSignalBlocker blocker(m_modeBox);
        m_modeBox->setCurrentIndex(0);
    }
    // Selected last: showing the new current keyword rewrites the field. Typing replaces it.
    m_keywordEdit->selectAll();
}

// Renames the selected entry in place and moves its format to the new key, so renaming "foo" to
// "bar" keeps foo's colour and mode. Changing an item's text does not emit currentItemChanged,
// hence the direct call to setPreviewText.
void HighlightDialog::updateKeyword()
{
    const QString text = m_keywordEdit->text();
    QListWidgetItem* item = m_keywordList->currentItem();
    if (text.isEmpty() || !item || item->text() == text)
        return;
    // Renaming onto another keyword would leave two list entries for one table entry: show
    // that keyword instead.
    for (int row = 0; row < m_keywordList->count(); ++row) {
        QListWidgetItem* other = m_keywordList->item(row);
        if (other != item && other->text() == text) {
            m_keywordList->setCurrentItem(other);
            return;
        }
    }
    const QString old = item->text();
    item->setText(text);
    setPreviewText(text);
    if (m_formats.contains(old))
        m_formats.insert(text, m_formats.take(old));
}

// takeItem hands ownership of the item to this method, which needs its text as the m_formats key
// before deleting it. The list may select a neighbour meanwhile, which updates the preview; when
// no entry is current afterwards, the preview is reset by hand.
void HighlightDialog::removeKeyword()
{
    const int row = m_keywordList->currentRow();
    if (row < 0)
        return;
    QListWidgetItem* item = m_keywordList->takeItem(row);
    if (!item)
        return;
    m_formats.remove(item->text());
    delete item;
    if (!m_keywordList->currentItem())
        onCurrentItemChanged(nullptr, nullptr);
}

// Does nothing without a previewed keyword. The starting colour comes from the button's palette,
// where setColorButton put it. open returns at once, and the choice arrives later in
// onColorSelected.
void HighlightDialog::chooseColor()
{
    if (m_previewKeyword.isEmpty())
        return;
    QColorDialog* dialog = colorDialog(m_colorButton->palette().color(QPalette::Button));
    dialog->open();
}

// One dialog is created on first use and then reused. Old connections to this object are dropped
// first; otherwise the third use would run onColorSelected three times for one choice.
QColorDialog* HighlightDialog::colorDialog(const QColor& initial)
{
    if (!m_colorDialog)
        m_colorDialog = new QColorDialog(this);
    else
        disconnect(m_colorDialog, nullptr, this, nullptr);
    m_colorDialog->setCurrentColor(initial);
    m_colorDialog->setWindowModality(Qt::WindowModal);
    connect(m_colorDialog, &QColorDialog::colorSelected, this, &HighlightDialog::onColorSelected);
    return m_colorDialog;
}

void HighlightDialog::onColorSelected(const QColor& color)
{
    const QString keyword = currentKeyword();
    if (keyword.isEmpty())
        return;
    m_formats[keyword].format.setForeground(QBrush(color));
    setPreviewColor(color);
}

// Runs when the user changes the box; code that merely displays a mode blocks the signal first.
void HighlightDialog::onModeChanged(int mode)
{
    const QString keyword = currentKeyword();
    if (keyword.isEmpty())
        return;
    m_formats[keyword].mode = mode;
}

void HighlightDialog::setPreviewColor(const QColor& color)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Window, Settings::instance()->backgroundColor());
    m_preview->setPalette(palette);
    setColorButton(color);
}

// The style sheet paints the button, while the palette entry is what chooseColor reads back as its
// starting colour.
void HighlightDialog::setColorButton(const QColor& color)
{
    QPalette palette = m_colorButton->palette();
    palette.setColor(QPalette::Button, color);
    m_colorButton->setPalette(palette);
    m_colorButton->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid #8f8f91; background-color: %1; } ").arg(color.name()));
}

// When the dialog opens with nothing selected, row 0 is made current, which fills the editing
// fields through onCurrentItemChanged. With an empty list the focus goes to the line edit, ready
// for a first keyword.
void HighlightDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_previewKeyword.isEmpty()) {
        setPreviewText(m_previewKeyword);
        setPreviewColor(Settings::instance()->highlightColor(m_previewKeyword));
    }
    if (m_keywordList->count() > 0) {
        m_keywordList->setFocus();
        if (!m_keywordList->currentItem())
            m_keywordList->setCurrentRow(0);
    } else {
        m_keywordEdit->setFocus();
    }
}

void HighlightDialog::accept()
{
    Settings* settings = Settings::instance();
    settings->clearHighlights();
    // Keywords are written in the order the list shows them, so the views apply overlapping
    // rules in the same order on every run.
    QStringList keywords;
    keywords.reserve(m_keywordList->count());
    for (int row = 0; row < m_keywordList->count(); ++row) {
        const QString keyword = m_keywordList->item(row)->text();
        if (keywords.contains(keyword))
            continue;
        // value returns a default format, black and mode 0, for a keyword without an entry, and
        // does not add one to m_formats.
        const HighlightFormat format = m_formats.value(keyword);
        settings->setHighlightColor(keyword, format.format.foreground().color());
        settings->setHighlightMode(keyword, format.mode);
        keywords.append(keyword);
    }
    settings->setKeywordList(keywords);
    QDialog::accept();
}
