#pragma once

#include "integrations/Integration.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ledgerly {

class AlertContext;
class GitSource;
class GitSourceView;
class IntegrationStore;
class IntegrationView;

// The "Integrations" tab: every integration under the heading of its state, "Installed", "Available" and
// "Upcoming", in that order; a state with no integration shows no heading at all. The rows regroup whenever
// the store sends its change notice or an integration's state changes. Each integration keeps one row for
// the life of the list, so a sign-in that finishes while its row moves still finds it.
class IntegrationListView final : public QWidget
{
    Q_OBJECT
public:
    IntegrationListView(IntegrationStore* integrationStore, AlertContext* alertContext, GitSource* gitSource = nullptr,
                        QWidget* parent = nullptr);

    // The row of an integration.
    IntegrationView* row(const Integration* integration) const { return m_rows.value(integration); }
    // The row of the Git source, or nullptr when the list has none.
    GitSourceView* gitRow() const { return m_gitRow; }
    // The integration names (and "Git") under the heading of state, in order; empty when the section is absent.
    QStringList section(Integration::State state) const;

    // Puts every row under the heading of its integration's current state.
    void regroup();

Q_SIGNALS:
    // Fires when a row's gears button is pressed: the configuration of integrationName should be shown.
    void configureRequested(const QString& integrationName);

private:
    struct Section
    {
        QWidget* box = nullptr;
        QVBoxLayout* rows = nullptr;
    };

    IntegrationStore* m_integrationStore;
    QScrollArea* m_scrollArea;
    QHash<Integration::State, Section> m_sections;
    QHash<const Integration*, IntegrationView*> m_rows;
    GitSourceView* m_gitRow = nullptr;
};

} // namespace ledgerly
