#include "views/SyncSettingsView.h"

#include "sync/SyncService.h"
#include "sync/SyncSetup.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace ledgerly {

namespace {

QString shortTime(const QDateTime& moment)
{
    return QLocale().toString(moment.toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace

SyncSettingsView::SyncSettingsView(SyncSetup* setup, QWidget* parent)
    : QWidget(parent)
    , m_setup(setup)
    , m_folder(new QLineEdit(this))
    , m_choose(new QPushButton(tr("Choose…"), this))
    , m_passphrase(new QLineEdit(this))
    , m_toggle(new QPushButton(this))
    , m_status(new QLabel(this))
{
    Q_ASSERT(setup);
    setObjectName(QStringLiteral("syncSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    const auto row = [this, column](const QString& text, QWidget* field, QWidget* after = nullptr) {
        auto* line = new QHBoxLayout;
        auto* label = new QLabel(text, this);
        label->setMinimumWidth(150);
        label->setBuddy(field);
        line->addWidget(label);
        line->addWidget(field, 1);
        if (after)
            line->addWidget(after);
        column->addLayout(line);
    };
    m_folder->setObjectName(QStringLiteral("syncFolderField"));
    m_folder->setAccessibleName(tr("Sync folder"));
    m_folder->setPlaceholderText(tr("A folder your machines already sync"));
    m_choose->setObjectName(QStringLiteral("syncFolderChooseButton"));
    m_choose->setAccessibleName(tr("Choose the sync folder"));
    m_choose->setAutoDefault(false);
    row(tr("Sync folder"), m_folder, m_choose);

    m_passphrase->setObjectName(QStringLiteral("syncPassphraseField"));
    m_passphrase->setAccessibleName(tr("Sync passphrase"));
    m_passphrase->setEchoMode(QLineEdit::Password);
    m_passphrase->setPlaceholderText(tr("The same on every machine"));
    row(tr("Passphrase"), m_passphrase);

    auto* actions = new QHBoxLayout;
    m_toggle->setObjectName(QStringLiteral("syncToggleButton"));
    m_toggle->setAutoDefault(false);
    actions->addWidget(m_toggle);
    actions->addStretch();
    column->addLayout(actions);

    m_status->setObjectName(QStringLiteral("syncStatusLabel"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);

    connect(m_choose, &QPushButton::clicked, this, &SyncSettingsView::chooseFolder);
    connect(m_toggle, &QPushButton::clicked, this, &SyncSettingsView::toggle);
    connect(m_passphrase, &QLineEdit::returnPressed, this, &SyncSettingsView::toggle);
    connect(setup, &SyncSetup::changed, this, &SyncSettingsView::update);
    connect(&setup->service(), &SyncService::statusChanged, this, &SyncSettingsView::update);
    connect(setup, &SyncSetup::failed, this, [this](const QString& message) {
        m_failure = message;
        update();
    });
    update();
}

QList<QWidget*> SyncSettingsView::tabStops() const
{
    return {m_folder, m_choose, m_passphrase, m_toggle};
}

void SyncSettingsView::chooseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Sync folder"), m_folder->text());
    if (!chosen.isEmpty())
        m_folder->setText(chosen);
}

void SyncSettingsView::toggle()
{
    m_failure.clear();
    if (m_setup->service().isRunning()) {
        m_setup->turnOff();
        return;
    }
    const QString passphrase = m_passphrase->text();
    // The field lets go of it at once: the keyring keeps it, nothing else.
    m_passphrase->clear();
    m_setup->turnOn(m_folder->text(), passphrase);
}

void SyncSettingsView::update()
{
    const bool running = m_setup->service().isRunning();
    const SyncService::Status& status = m_setup->service().status();
    if (running || m_folder->text().isEmpty())
        m_folder->setText(running ? status.folder : m_setup->folder());
    m_folder->setReadOnly(running);
    m_choose->setEnabled(!running);
    m_passphrase->setEnabled(!running);
    m_toggle->setText(running ? tr("Turn off sync") : tr("Turn on sync"));

    QStringList lines;
    if (!m_failure.isEmpty())
        lines << m_failure;
    if (!running) {
        lines << (m_setup->needsPassphrase() ? tr("Type the passphrase to sync this machine too.")
                                             : tr("Off. Every machine writes only its own files in the folder, "
                                                  "sealed with the passphrase."));
    } else if (!status.lastSync.isValid()) {
        lines << tr("Starting…");
    } else {
        lines << tr("Last synced at %1.").arg(shortTime(status.lastSync));
        if (status.devices.isEmpty())
            lines << tr("No other machine yet.");
        for (const SyncEngine::Device& device : status.devices) {
            lines << (device.seen > 0
                          ? tr("Machine %1: last change at %2")
                                .arg(device.id.left(8), shortTime(QDateTime::fromMSecsSinceEpoch(device.seen)))
                          : tr("Machine %1: nothing read yet").arg(device.id.left(8)));
        }
        lines << status.problems;
    }
    m_status->setText(lines.join(QLatin1Char('\n')));
}

} // namespace ledgerly
