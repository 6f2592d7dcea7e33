#include "views/GitSourceView.h"

#include "integrations/GitSource.h"
#include "views/IconButton.h"
#include "views/PullStatusLabel.h"
#include "views/theme/Constants.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ledgerly {

GitSourceView::GitSourceView(GitSource* gitSource, QWidget* parent)
    : QWidget(parent)
    , m_gitSource(gitSource)
{
    Q_ASSERT(gitSource);
    const QString name = gitSource->sourceName();
    setObjectName(QStringLiteral("integrationView ") + name);
    setMinimumHeight(Constants::smallIconHeight);

    auto* label = new QLabel(name, this);
    label->setObjectName(QStringLiteral("integrationName"));
    label->setTextFormat(Qt::PlainText);
    // The same name as the integrations' buttons, so that the list's keyboard order takes it in.
    auto* button = new IconButton(QStringLiteral("Gears Colour"),
                                  QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1, this);
    button->setObjectName(QStringLiteral("integrationButton"));
    button->setLabel(tr("Edit %1 folders, authors and rules").arg(name));

    auto* status = new PullStatusLabel(this);
    const auto showPull = [gitSource, status] {
        status->showPull(gitSource->lastPullEnd(), gitSource->lastPullFailure());
    };
    showPull();
    connect(gitSource, &GitSource::lastPullChanged, status, showPull);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(0);
    names->addWidget(label);
    names->addWidget(status);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(names);
    row->addStretch();
    row->addSpacing(Constants::smallPadding);
    row->addWidget(button, 0, Qt::AlignVCenter);

    connect(button, &QAbstractButton::clicked, this, [this, name] { Q_EMIT configureRequested(name); });
}

} // namespace ledgerly
