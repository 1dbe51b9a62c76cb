/*
 * Shows the program's help pages in three dialogs, each with a text browser above an OK button.
 * buildWindow() sets up the shared layout and decides who handles clicked links, and the
 * constructors then load their page. Two of them read the HTML through readPage() and pass it on
 * as text, which lets the first adapt it to the theme; the third lets the browser load its page
 * itself.
 */
#include "dialogs/HelpDialog.h"

#include "settings/Settings.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QTextBrowser>
#include <QUrl>

namespace {

constexpr Qt::WindowFlags kHelpFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Returns an empty string if the page cannot be opened, so the dialog then appears with an empty
// browser.
QString readPage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Builds the browser and the OK box into dialog's grid. Links to another place of the page
// stay in the window; only web links leave it, for the system browser.
QTextBrowser* buildWindow(QDialog* dialog, QDialogButtonBox*& buttons, bool ownLinks)
{
    auto* browser = new QTextBrowser(dialog);
    if (ownLinks) {
        // With this off the browser follows no link itself and merely reports the click.
        browser->setOpenLinks(false);
        QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
            const QString scheme = url.scheme();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                QDesktopServices::openUrl(url);
                return;
            }
            // A link such as "#filters" has no scheme and scrolls to that anchor. A link with
            // neither a web scheme nor a fragment does nothing.
            if (url.hasFragment())
                browser->scrollToAnchor(url.fragment());
        });
    } else {
        // Here the browser follows links itself and passes external ones to the system.
        browser->setOpenExternalLinks(true);
    }
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    auto* grid = new QGridLayout(dialog);
    grid->addWidget(browser, 0, 0);
    grid->addWidget(buttons, 1, 0);
    return browser;
}

} // namespace

HelpDialog::HelpDialog(QWidget* parent)
    : QDialog(parent, kHelpFlags)
{
    setWindowTitle(tr("Overview"));
    setMinimumSize(800, 600);
    m_browser = buildWindow(this, m_buttons, true);
    QString page = readPage(QStringLiteral(":/help/overview.html"));
    // The theme is read once, and the image names are swapped before the page is set, so a later
    // change of theme does not reach an open dialog.
    if (Settings::instance()->darkTheme()) {
        page.replace(QLatin1String("NoAutoScroll.png"), QLatin1String("NoAutoScroll-dark.png"));
        page.replace(QLatin1String("Snow.png"), QLatin1String("Snow-dark.png"));
        page.replace(QLatin1String("Magnifying.png"), QLatin1String("Magnifying-dark.png"));
    }
    m_browser->setHtml(page);
}

FormatsDialog::FormatsDialog(QWidget* parent)
    : QDialog(parent, kHelpFlags)
{
    setWindowTitle(tr("Supported Formats"));
    setMinimumSize(800, 600);
    m_browser = buildWindow(this, m_buttons, true);
    m_browser->setHtml(readPage(QStringLiteral(":/help/formats.html")));
}

HistoryDialog::HistoryDialog(QWidget* parent)
    : QDialog(parent, kHelpFlags)
{
    setWindowTitle(tr("Version History"));
    setMinimumSize(520, 440);
    m_browser = buildWindow(this, m_buttons, false);
    // Must come before setSource(), whose relative name is looked up in these paths and so found
    // as :/help/history.html.
    m_browser->setSearchPaths({QStringLiteral(":/help")});
    m_browser->setSource(QUrl(QStringLiteral("history.html")));
}
