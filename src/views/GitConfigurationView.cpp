#include "views/GitConfigurationView.h"

#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"
#include "views/EventConfigurationView.h"
#include "views/RuleFeedbackView.h"
#include "views/theme/ColourScheme.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>

namespace ledgerly {

namespace {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// Takes the rows out of a list before it is filled again. A row's own remove button may be the one whose click
// is being handled: the row leaves the view at once and is deleted once that click has returned.
void clearRows(QVBoxLayout* rows)
{
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->setParent(nullptr);
            row->deleteLater();
        }
        delete item;
    }
}

} // namespace

GitConfigurationView::GitConfigurationView(GitSource* gitSource, ColourScheme* colourScheme, QWidget* parent)
    : QWidget(parent)
    , m_configuration(gitSource->configuration())
    , m_colourScheme(colourScheme)
    , m_folderRows(new QVBoxLayout)
    , m_authorRows(new QVBoxLayout)
{
    Q_ASSERT(m_configuration && colourScheme);
    setObjectName(QStringLiteral("integrationConfigurationView ") + gitSource->sourceName());
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    auto* title = heading(gitSource->sourceName(), this);
    title->setObjectName(QStringLiteral("integrationTitle"));
    column->addWidget(title);

    // Folders, authors and rules scroll together when there are more than the popover can show.
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("gitScrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0, 0, 0);

    bodyColumn->addWidget(heading(tr("Folders"), body));
    bodyColumn->addLayout(m_folderRows);
    m_addFolderButton = new QPushButton(tr("Add folder…"), body);
    m_addFolderButton->setObjectName(QStringLiteral("addFolderButton"));
    m_addFolderButton->setAccessibleName(tr("Add folder to read Git repositories from"));
    auto* folderButtons = new QHBoxLayout;
    folderButtons->addWidget(m_addFolderButton);
    folderButtons->addStretch();
    bodyColumn->addLayout(folderButtons);

    bodyColumn->addWidget(heading(tr("Authors"), body));
    bodyColumn->addLayout(m_authorRows);
    m_authorField = new QLineEdit(body);
    m_authorField->setObjectName(QStringLiteral("authorField"));
    m_authorField->setPlaceholderText(tr("you@example.com"));
    m_authorField->setAccessibleName(tr("Author e-mail address to add"));
    m_addAuthorButton = new QPushButton(tr("Add author"), body);
    m_addAuthorButton->setObjectName(QStringLiteral("addAuthorButton"));
    auto* authorEntry = new QHBoxLayout;
    authorEntry->addWidget(m_authorField, 1);
    authorEntry->addWidget(m_addAuthorButton);
    bodyColumn->addLayout(authorEntry);

    bodyColumn->addWidget(heading(tr("Rules"), body));
    for (EventConfiguration* rule : gitSource->eventConfigurationList()) {
        auto* view = new EventConfigurationView(rule, colourScheme, body);
        bodyColumn->addWidget(view);
        bodyColumn->addWidget(new RuleFeedbackView(view, body));
        m_ruleViews.append(view);
    }
    bodyColumn->addStretch();
    scrollArea->setWidget(body);
    column->addWidget(scrollArea, 1);

    connect(m_addFolderButton, &QAbstractButton::clicked, this, &GitConfigurationView::chooseFolder);
    connect(m_addAuthorButton, &QAbstractButton::clicked, this, &GitConfigurationView::addAuthor);
    connect(m_authorField, &QLineEdit::returnPressed, this, &GitConfigurationView::addAuthor);
    connect(m_authorField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_addAuthorButton->setEnabled(!text.trimmed().isEmpty()); });
    m_addAuthorButton->setEnabled(false);
    connect(m_configuration, &GitConfiguration::changed, this, &GitConfigurationView::rebuildLists);
    connect(m_colourScheme, &ColourScheme::changed, this, &GitConfigurationView::updateColours);
    rebuildLists();
    updateColours();
}

void GitConfigurationView::chooseFolder()
{
    if (QFileDialog* open = folderDialog()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // Not the static picker: it would block here, and Qt's own dialog answers the same on every desktop.
    m_folderDialog = new QFileDialog(this, tr("Add a folder of Git repositories"), QDir::homePath());
    m_folderDialog->setObjectName(QStringLiteral("folderDialog"));
    m_folderDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_folderDialog->setFileMode(QFileDialog::Directory);
    m_folderDialog->setOption(QFileDialog::ShowDirsOnly);
    m_folderDialog->setOption(QFileDialog::DontUseNativeDialog);
    connect(m_folderDialog, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { m_configuration->addFolder(QDir::cleanPath(folder)); });
    m_folderDialog->open();
}

QFileDialog* GitConfigurationView::folderDialog() const
{
    // A picker that was answered stays a child until its deletion comes round.
    return m_folderDialog && m_folderDialog->isVisible() ? m_folderDialog.data() : nullptr;
}

void GitConfigurationView::addAuthor()
{
    const QString author = m_authorField->text().trimmed();
    if (author.isEmpty())
        return;
    m_configuration->addAuthor(author);
    m_authorField->clear();
}

void GitConfigurationView::rebuildLists()
{
    // A remove button that had the focus goes with its row; the focus waits on the list's add control.
    QWidget* focused = focusWidget();
    const bool folderFocused = focused && focused->objectName() == QLatin1String("removeFolder");
    const bool authorFocused = focused && focused->objectName() == QLatin1String("removeAuthor");

    clearRows(m_folderRows);
    clearRows(m_authorRows);
    for (const QString& folder : m_configuration->folders())
        addItemRow(m_folderRows, folder, tr("Remove folder %1").arg(folder));
    for (const QString& author : m_configuration->authors())
        addItemRow(m_authorRows, author, tr("Remove author %1").arg(author));
    chainTabOrder();

    if (folderFocused)
        m_addFolderButton->setFocus(Qt::OtherFocusReason);
    else if (authorFocused)
        m_authorField->setFocus(Qt::OtherFocusReason);
}

void GitConfigurationView::addItemRow(QVBoxLayout* list, const QString& item, const QString& removeLabel)
{
    auto* row = new QWidget(list->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(item, row);
    label->setObjectName(QStringLiteral("itemLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A deep folder must not widen the popover: the row cuts it, the tooltip shows it whole.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setToolTip(item);
    auto* button = new QPushButton(tr("Remove"), row);
    const bool isFolder = list == m_folderRows;
    button->setObjectName(isFolder ? QStringLiteral("removeFolder") : QStringLiteral("removeAuthor"));
    button->setAccessibleName(removeLabel);
    button->setToolTip(removeLabel);
    layout->addWidget(label, 1);
    layout->addWidget(button);
    list->addWidget(row);
    // The row is rebuilt away during the removal: the handler belongs to the view and holds a copy of the item.
    connect(button, &QAbstractButton::clicked, this, [this, item, isFolder] {
        if (isFolder)
            m_configuration->removeFolder(item);
        else
            m_configuration->removeAuthor(item);
    });
}

void GitConfigurationView::chainTabOrder()
{
    // Reading order: each folder's remove button, "Add folder…", each author's, the field and its button, then
    // each rule's pattern and template.
    QList<QWidget*> chain;
    auto buttons = [&chain](QVBoxLayout* rows) {
        for (int i = 0; i < rows->count(); ++i) {
            if (QWidget* row = rows->itemAt(i)->widget())
                chain.append(row->findChild<QPushButton*>());
        }
    };
    buttons(m_folderRows);
    chain << m_addFolderButton;
    buttons(m_authorRows);
    chain << m_authorField << m_addAuthorButton;
    for (EventConfigurationView* view : std::as_const(m_ruleViews))
        chain << view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("Field$")));
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
}

void GitConfigurationView::updateColours()
{
    QPalette colours;
    colours.setColor(QPalette::Window, m_colourScheme->bodyBackground().toQColor());
    setPalette(colours);
}

} // namespace ledgerly
